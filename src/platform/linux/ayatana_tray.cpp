#include "platform/linux/ayatana_tray.hpp"

#include "platform/linux/gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace oryn::platform {

namespace {

constexpr char const* icon_name = "oryn-tray";
// A name ending in "-symbolic" tells the desktop to draw the image in the
// panel's text colour, so the icon shows on light and dark panels alike.
constexpr char const* symbolic_icon_name = "oryn-tray-symbolic";

std::string error_text(GError* error) { return error && error->message ? error->message : "unknown error"; }

// What one menu item reports when it is activated; owned by the signal
// connection, so it lives exactly as long as the item.
struct ItemTarget {
    std::string id;
    std::shared_ptr<std::function<void(std::string const&)>> handler;
};

void on_item_activate(GtkMenuItem*, gpointer data)
{
    auto* target = static_cast<ItemTarget*>(data);
    if (target->handler && *target->handler) {
        try {
            (*target->handler)(target->id);
        } catch (...) {
            // Nothing may unwind through GTK's signal emission.
        }
    }
}

void drop_item_target(gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); }

Result<GObjectPtr<GdkPixbuf>> decode_png(std::span<std::uint8_t const> bytes)
{
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader)
        return fail("no PNG loader");
    g_autoptr(GError) error = nullptr;
    if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error)
        || !gdk_pixbuf_loader_close(loader.get(), &error))
        return fail("cannot decode the tray icon: " + error_text(error));
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!decoded)
        return fail("cannot decode the tray icon");
    // RGBA with 8 bits per channel, whatever the file's own layout.
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!pixbuf)
        return fail("cannot decode the tray icon");
    return pixbuf;
}

class AyatanaTray final : public Tray {
public:
    explicit AyatanaTray(std::filesystem::path icon_dir)
        : m_icon_dir(std::move(icon_dir))
    {
    }

    Result<void> build(TrayOptions options) override
    {
        if (m_indicator)
            return fail("the tray icon already exists");

        auto handler = std::make_shared<std::function<void(std::string const&)>>(std::move(options.on_menu_event));
        GtkWidget* menu = gtk_menu_new();
        if (!menu)
            return fail("cannot create the tray menu");
        g_object_ref_sink(menu);
        auto menu_owner = GObjectPtr<GtkWidget>::adopt(menu);
        for (auto const& entry : options.menu) {
            GtkWidget* item = entry.kind == TrayMenuItem::Kind::Separator
                ? gtk_separator_menu_item_new()
                : gtk_menu_item_new_with_label(entry.text.c_str());
            if (!item)
                return fail("cannot create a tray menu item");
            if (entry.kind == TrayMenuItem::Kind::Item) {
                g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                    new ItemTarget { entry.id, handler }, drop_item_target, GConnectFlags(0));
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_widget_show_all(menu);

        auto written = write_icon(options);
        if (!written)
            return std::unexpected(written.error());
        char const* name = written->c_str();

        AppIndicator* indicator = app_indicator_new_with_path(
            options.id.c_str(), name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, m_icon_dir.c_str());
        if (!indicator)
            return fail("cannot create the tray icon");
        m_indicator = GObjectPtr<AppIndicator>::adopt(indicator);
        // The item has no tooltip of its own: its title and the icon's
        // description carry the text that hosts show on hover.
        app_indicator_set_title(indicator, options.tooltip.c_str());
        app_indicator_set_icon_full(indicator, name, options.tooltip.c_str());
        // The item offers only its menu, so every click, left or right, opens it.
        app_indicator_set_menu(indicator, GTK_MENU(menu));
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        m_menu = std::move(menu_owner);
        return {};
    }

private:
    // Writes the icon into the folder handed to the indicator; returns its name.
    Result<std::string> write_icon(TrayOptions const& options)
    {
        std::error_code io_error;
        std::filesystem::create_directories(m_icon_dir, io_error);
        if (io_error)
            return fail("cannot create " + m_icon_dir.string() + ": " + io_error.message());
        g_autoptr(GError) error = nullptr;
        if (!options.icon_svg.empty()) {
            auto const path = m_icon_dir / (std::string(symbolic_icon_name) + ".svg");
            if (!g_file_set_contents(
                    path.c_str(), options.icon_svg.data(), static_cast<gssize>(options.icon_svg.size()), &error))
                return fail("cannot write the tray icon: " + error_text(error));
            return std::string(symbolic_icon_name);
        }
        auto pixbuf = decode_png(options.icon_png);
        if (!pixbuf)
            return std::unexpected(pixbuf.error());
        auto const path = m_icon_dir / (std::string(icon_name) + ".png");
        if (!gdk_pixbuf_save(pixbuf->get(), path.c_str(), "png", &error, nullptr))
            return fail("cannot write the tray icon: " + error_text(error));
        return std::string(icon_name);
    }

    std::filesystem::path m_icon_dir;
    GObjectPtr<GtkWidget> m_menu;
    GObjectPtr<AppIndicator> m_indicator;
};

}

std::filesystem::path default_tray_icon_dir(std::string const& app_id)
{
    return std::filesystem::path(g_get_user_runtime_dir()) / app_id;
}

std::unique_ptr<Tray> make_ayatana_tray(std::filesystem::path icon_dir)
{
    return std::make_unique<AyatanaTray>(std::move(icon_dir));
}

}
