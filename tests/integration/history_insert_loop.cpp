// Inserts history entries into the data folder given as the only argument,
// without end, until the process is killed. The crash test kills it at random
// moments and checks what it leaves behind.
#include "app/app.hpp"
#include "service/history_store.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER\n", argv[0]);
        return 2;
    }
    oryn::App app;
    app.config.data_dir = argv[1];
    // Long texts make each rewrite take long enough for a kill to land inside it.
    std::string const filler(300, 'x');
    for (std::int64_t n = 0;; ++n) {
        oryn::insert_history_item(app,
            oryn::Item { .id = n,
                .text = "entrée n° " + std::to_string(n) + " « " + filler + " »\n",
                .title = "",
                .mode = "dictation",
                .app = std::nullopt,
                .at = n });
    }
}
