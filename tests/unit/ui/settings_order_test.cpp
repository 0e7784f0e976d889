// The three writers of the settings (the page's save on the main thread, a
// sign-in and a sign-out on workers) overlapping in every order: the one that
// changed the settings first is held between its change and its write until
// the other has finished, then let go.

#include "app/settings.hpp"
#include "service/session_token.hpp"
#include "service/sign_in.hpp"
#include "support/app_with_fakes.hpp"
#include "support/file_contents.hpp"
#include "support/gate.hpp"
#include "support/invoke_command.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace oryn {
namespace {

enum class Writer { Save, SignIn, SignOut };

char const* name_of(Writer writer)
{
    switch (writer) {
    case Writer::Save:
        return "Save";
    case Writer::SignIn:
        return "SignIn";
    case Writer::SignOut:
        return "SignOut";
    }
    return "?";
}

// What each writer changes, applied to the record it finds.
void apply(Writer writer, Settings& settings)
{
    switch (writer) {
    case Writer::Save:
        settings.shortcut = "Ctrl+Alt+KeyK";
        break;
    case Writer::SignIn:
        settings.email = "lea@exemple.fr";
        settings.name = "Léa";
        break;
    case Writer::SignOut:
        settings.email.reset();
        settings.name.reset();
        break;
    }
}

struct Overlap {
    Writer held; // changes first, writes last
    Writer other; // changes and writes in between
};

void PrintTo(Overlap const& order, std::ostream* out)
{
    *out << name_of(order.held) << " then " << name_of(order.other);
}

class SettingsWriters : public ::testing::TestWithParam<Overlap>, public testing::AppWithFakes<> {
protected:
    SettingsWriters()
    {
        app.config.app_id = "app.oryn.test";
        app.config.service_url = "https://service.test:8443";
        app.config.data_dir = m_root / "data";
        app.shared.settings.replace(Settings { .email = "ana@exemple.fr", .name = "Ana" });
        credentials.put("app.oryn.test", "session", encode_token("tok"));
        // Only the first writer to get there is held.
        app.shared.settings_writes.before_write = [this](Settings const&) {
            if (m_hold_next.exchange(false))
                m_gate.wait();
        };
    }

    // The page's save must come from the main thread, the thread that made
    // the fixture; the sign-in and sign-out run wherever they are called.
    void run(Writer writer)
    {
        switch (writer) {
        case Writer::Save: {
            auto call = testing::invoke_command(app, "save_settings", R"({"next":{"shortcut":"Ctrl+Alt+KeyK"}})");
            ASSERT_TRUE(call.reply->value().has_value()) << call.reply->error_text().value_or("");
            break;
        }
        case Writer::SignIn: {
            http.reply(200, R"({"token":"tok2","user":{"name":"Léa"}})");
            auto signed_in = sign_in(app, "lea@exemple.fr", "pw");
            ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message;
            break;
        }
        case Writer::SignOut:
            sign_out(app);
            break;
        }
    }

    // The held writer runs on a thread of its own unless it is the save; the
    // other writer then runs on the main thread or on a helper of its own.
    void overlap(Overlap const& order)
    {
        auto other_then_release = [&] {
            bool reached = m_gate.wait_for_waiters(1);
            EXPECT_TRUE(reached) << "the first writer never reached its write";
            if (reached)
                run(order.other);
            m_gate.open();
        };
        if (order.held == Writer::Save) {
            std::thread helper(other_then_release);
            run(order.held);
            helper.join();
        } else {
            std::thread held([&] { run(order.held); });
            other_then_release();
            held.join();
        }
    }

    std::optional<std::string> settings_file() { return testing::file_contents(app.config.data_dir / "settings.json"); }

private:
    testing::TempDir m_root { "oryn-settings-order" };
    testing::Gate m_gate;
    std::atomic<bool> m_hold_next = true;
};

TEST_P(SettingsWriters, TheFileAndMemoryEndWithBothChanges)
{
    Overlap const order = GetParam();
    Settings expected = app.shared.settings.copy();
    apply(order.held, expected);
    apply(order.other, expected);

    overlap(order);

    EXPECT_EQ(settings_to_json(app.shared.settings.copy()), settings_to_json(expected));
    EXPECT_EQ(settings_file(), settings_file_text(expected));
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, SettingsWriters,
    ::testing::Values(Overlap { Writer::Save, Writer::SignIn }, Overlap { Writer::Save, Writer::SignOut },
        Overlap { Writer::SignIn, Writer::Save }, Overlap { Writer::SignIn, Writer::SignOut },
        Overlap { Writer::SignOut, Writer::Save }, Overlap { Writer::SignOut, Writer::SignIn }),
    [](auto const& info) { return std::string(name_of(info.param.held)) + "Then" + name_of(info.param.other); });

}
}
