// Inserts history entries into the data folder given as the first argument,
// without end, until the process is killed. Entry ids count up from the second
// argument. After each insert has returned, its id is written to standard
// output as one line, so that the crash test knows which entries were stored
// before the insert in progress.
#include "app/app.hpp"
#include "service/history_store.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER FIRST_ID\n", argv[0]);
        return 2;
    }
    oryn::App app;
    app.config.data_dir = argv[1];
    // Long texts make each rewrite take long enough for a kill to land inside it.
    std::string const filler(300, 'x');
    for (std::int64_t n = std::strtoll(argv[2], nullptr, 10);; ++n) {
        oryn::insert_history_item(app,
            oryn::Item { .id = n,
                .text = "entrée n° " + std::to_string(n) + " « " + filler + " »\n",
                .title = "",
                .mode = "dictation",
                .app = std::nullopt,
                .at = n });
        // Unbuffered, so the line is out before the next insert begins.
        std::string const line = std::to_string(n) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 1;
    }
}
