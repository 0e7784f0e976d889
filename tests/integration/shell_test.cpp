#include "platform/linux/gtk_shell.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oryn::platform {
namespace {

std::unique_ptr<GtkShell> make_shell(ShellConfig config)
{
    auto shell = GtkShell::create(std::move(config));
    if (!shell) {
        ADD_FAILURE() << shell.error().message;
        return nullptr;
    }
    return std::move(*shell);
}

ShellConfig config_named(std::string suffix)
{
    ShellConfig config;
    config.app_id = "app.oryn.test.shell" + suffix;
    config.product_name = "Oryn";
    return config;
}

TEST(GtkShell, PostedWorkRunsOnTheMainThreadInOrder)
{
    auto shell = make_shell(config_named("Post"));
    ASSERT_TRUE(shell);
    constexpr int threads = 4;
    constexpr int per_thread = 200;
    // Touched only by posted work, so only on the main thread.
    std::vector<std::pair<int, int>> ran;
    int off_main = 0;
    int setups = 0;
    ShellHooks hooks;
    hooks.setup = [&]() -> Result<void> {
        ++setups;
        std::vector<std::thread> posters;
        for (int t = 0; t < threads; ++t) {
            posters.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) {
                    bool const queued = shell->post([&, t, i] {
                        off_main += shell->is_main_thread() ? 0 : 1;
                        ran.emplace_back(t, i);
                    });
                    EXPECT_TRUE(queued);
                }
            });
        }
        for (auto& poster : posters)
            poster.join();
        // Posting never runs the work on the spot, even from the main thread.
        EXPECT_TRUE(ran.empty());
        shell->post([&] { shell->exit(7); });
        return {};
    };
    shell->set_hooks(hooks);

    EXPECT_EQ(shell->run(), 7);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(off_main, 0);
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(threads * per_thread));
    std::vector<int> next(threads, 0);
    for (auto const& [t, i] : ran) {
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
}

TEST(GtkShell, PostFailsOnceTheLoopIsGone)
{
    auto shell = make_shell(config_named("Gone"));
    ASSERT_TRUE(shell);
    ShellHooks hooks;
    hooks.setup = [&]() -> Result<void> {
        shell->exit(0);
        return {};
    };
    shell->set_hooks(hooks);
    EXPECT_EQ(shell->run(), 0);

    auto token = std::make_shared<int>(0);
    bool ran = false;
    EXPECT_FALSE(shell->post([&ran, token] { ran = true; }));
    EXPECT_FALSE(ran);
    // The refused work is not kept anywhere.
    EXPECT_EQ(token.use_count(), 1);
}

TEST(GtkShell, SetupErrorEndsTheRunWith101)
{
    auto shell = make_shell(config_named("SetupError"));
    ASSERT_TRUE(shell);
    ShellHooks hooks;
    hooks.setup = []() -> Result<void> { return fail("Trousseau : plus de place"); };
    shell->set_hooks(hooks);
    testing::internal::CaptureStderr();
    int const code = shell->run();
    auto const output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    EXPECT_NE(output.find("failed to set up the application: Trousseau : plus de place\n"), std::string::npos)
        << output;
}

TEST(GtkShell, WindowWithoutItsPageEndsTheRunBeforeSetup)
{
    auto config = config_named("NoPage");
    config.windows.push_back({ .label = "main", .page = "index.html", .title = "Oryn" });
    auto shell = make_shell(std::move(config));
    ASSERT_TRUE(shell);
    bool set_up = false;
    ShellHooks hooks;
    hooks.setup = [&]() -> Result<void> {
        set_up = true;
        return {};
    };
    shell->set_hooks(hooks);
    testing::internal::CaptureStderr();
    int const code = shell->run();
    auto const output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    EXPECT_FALSE(set_up);
    EXPECT_NE(output.find("failed to set up the application: window main: the page index.html is not among the page "
                          "files"),
        std::string::npos)
        << output;
}

TEST(GtkShell, SetupRunsOnceAfterTheConfiguredWindowsExist)
{
    std::string const page = "<!doctype html><title>Oryn</title><p>é</p>";
    std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(page.size()));
    std::size_t compressed_size = compressed.size();
    ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
        reinterpret_cast<std::uint8_t const*>(page.data()), &compressed_size, compressed.data()));
    compressed.resize(compressed_size);

    auto config = config_named("Windows");
    config.assets.push_back({ "/index.html", compressed, page.size(), "text/html; charset=utf-8" });
    config.windows.push_back({ .label = "main", .page = "index.html", .title = "Oryn", .visible = false });
    config.windows.push_back({ .label = "island", .page = "index.html", .title = "Oryn" });
    auto shell = make_shell(std::move(config));
    ASSERT_TRUE(shell);
    int setups = 0;
    bool both_existed = false;
    ShellHooks hooks;
    hooks.setup = [&]() -> Result<void> {
        ++setups;
        both_existed = shell->window_exists("main") && shell->window_exists("island") && !shell->window_exists("web");
        // Run the loop a little longer so that a second call would show.
        shell->post([&] { shell->post([&] { shell->exit(0); }); });
        return {};
    };
    shell->set_hooks(hooks);
    EXPECT_EQ(shell->run(), 0);
    EXPECT_EQ(setups, 1);
    EXPECT_TRUE(both_existed);
}

// The views that hold the bridge load an address only when it is one of the
// program's own pages; anything that merely looks like one is foreign.
TEST(GtkShell, OnlyThePageSchemeOnItsOneHostIsTheProgramsOwn)
{
    struct Case {
        char const* uri;
        bool own;
    };
    Case const cases[] = {
        { "oryn://app/index.html", true },
        { "oryn://app/island.html?x=1#top", true },
        { "ORYN://app/index.html", true },
        { "oryn://app", true },
        { "oryn://app.example/index.html", false },
        { "oryn://other/index.html", false },
        { "oryn://app:8080/index.html", false },
        { "oryn://user@app/index.html", false },
        { "oryn:app/index.html", false },
        { "oryn:///index.html", false },
        { "https://app/index.html", false },
        { "https://localhost:47443/oryn://app/", false },
        { "file:///oryn/app/index.html", false },
        { "about:blank", false },
        { "data:text/html,oryn://app/", false },
        { "", false },
        { nullptr, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_own_page(c.uri), c.own) << (c.uri != nullptr ? c.uri : "(none)");
}

}
}
