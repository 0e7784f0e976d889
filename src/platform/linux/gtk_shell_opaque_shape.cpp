#include "platform/linux/gtk_shell_state.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include "core/json_writer.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// A transparent window shows what lies below it only where a compositor blends
// it in. Without one the X server draws every pixel of the window as it is, so
// a window that is mostly transparent becomes a black block. On such a screen
// the window is cut (an X bounding shape) to the box of one element of its
// page, which a script of the shell's own reports whenever the element changes;
// nothing shows while the element is hidden. Once a compositor takes over, the
// shape is dropped again.

namespace oryn::platform {

namespace {

struct OpaqueShape {
    GtkWidget* window = nullptr; // the toplevel that is shaped
    GtkWidget* view = nullptr; // the page that paints it
    bool active = false; // no compositor: the shape follows the page
    CairoRegionPtr last_box; // the element's box as the page last reported it
    CairoRegionPtr applied; // the shape last given to the X server
};

// Sets the window's bounding shape; none removes it. The region is in the
// page's logical pixels, the shape in the window's own.
void set_x_shape(OpaqueShape& shape, cairo_region_t const* region)
{
    GdkWindow* gdk_window = gtk_widget_get_window(shape.window);
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window))
        return;
    Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
    Window const xid = GDK_WINDOW_XID(gdk_window);
    if (region == nullptr) {
        XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(shape.view, shape.window, 0, 0, &x, &y);
    int const scale = gdk_window_get_scale_factor(gdk_window);
    int const count = cairo_region_num_rectangles(region);
    std::vector<XRectangle> rectangles;
    rectangles.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t box;
        cairo_region_get_rectangle(region, i, &box);
        rectangles.push_back({ static_cast<short>((box.x + x) * scale), static_cast<short>((box.y + y) * scale),
            static_cast<unsigned short>(box.width * scale), static_cast<unsigned short>(box.height * scale) });
    }
    // No rectangles at all is an empty shape: nothing of the window shows.
    XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rectangles.data(), count, ShapeSet, Unsorted);
}

void apply_shape(OpaqueShape& shape, CairoRegionPtr region)
{
    if (shape.applied && cairo_region_equal(shape.applied.get(), region.get()))
        return;
    set_x_shape(shape, region.get());
    shape.applied = std::move(region);
}

void follow_compositor(OpaqueShape& shape)
{
    bool const composited = gdk_screen_is_composited(gtk_widget_get_screen(shape.window));
    if (composited == !shape.active)
        return;
    shape.active = !composited;
    shape.applied.reset();
    // Nothing shows until the page has reported its element.
    if (shape.active)
        apply_shape(
            shape, CairoRegionPtr(shape.last_box ? cairo_region_copy(shape.last_box.get()) : cairo_region_create()));
    else
        set_x_shape(shape, nullptr);
}

// The element's box, sent by a script of the shell's own whenever the element
// changes size or class: [x, y, width, height, bottom corner radius, shown].
constexpr char const* follow_script = R"js((() => {
  const selector = %s;
  let element = null;
  let sent = "";
  // Observers fire on every frame of a transition; the shell hears only of a
  // box that differs from the one it has.
  const send = () => {
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const shown = parseFloat(style.opacity) >= 0.5 && style.visibility !== "hidden";
    const report = [box.x, box.y, box.width, box.height, parseFloat(style.borderBottomLeftRadius) || 0, shown ? 1 : 0];
    const key = report.join(" ");
    if (key === sent) return;
    sent = key;
    window.webkit.messageHandlers.orynShape.postMessage(report);
  };
  const watch = () => {
    element = document.querySelector(selector);
    if (!element) return false;
    new ResizeObserver(send).observe(element);
    new MutationObserver(send).observe(element, { attributes: true, attributeFilter: ["class", "style"] });
    element.addEventListener("transitionend", send);
    send();
    return true;
  };
  if (!watch()) new MutationObserver((_, observer) => { if (watch()) observer.disconnect(); })
    .observe(document, { childList: true, subtree: true });
})();)js";

// A box with its two lower corners rounded, as rows of rectangles.
CairoRegionPtr rounded_box(double x, double y, double width, double height, double radius)
{
    CairoRegionPtr region(cairo_region_create());
    int const left = static_cast<int>(std::floor(x));
    int const top = static_cast<int>(std::floor(y));
    int const right = static_cast<int>(std::ceil(x + width));
    int const bottom = static_cast<int>(std::ceil(y + height));
    if (right <= left || bottom <= top)
        return region;
    double const r = std::min({ radius, (right - left) / 2.0, double(bottom - top) });
    int const straight = bottom - static_cast<int>(std::ceil(r));
    cairo_rectangle_int_t body { left, top, right - left, straight - top };
    cairo_region_union_rectangle(region.get(), &body);
    for (int row = straight; row < bottom; ++row) {
        double const dy = row + 0.5 - (bottom - r);
        double const inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
        int const cut = static_cast<int>(std::lround(inset));
        cairo_rectangle_int_t line { left + cut, row, right - left - 2 * cut, 1 };
        if (line.width > 0)
            cairo_region_union_rectangle(region.get(), &line);
    }
    return region;
}

constexpr char const* shape_key = "oryn-opaque-shape";

void on_box_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer window)
{
    auto* found = static_cast<OpaqueShape*>(g_object_get_data(G_OBJECT(window), shape_key));
    if (found == nullptr)
        return;
    auto& shape = *found;
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    shape.last_box = CairoRegionPtr(cairo_region_create());
    if (jsc_value_is_array(message)) {
        double values[6] {};
        for (unsigned i = 0; i < 6; ++i) {
            auto item = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(message, i));
            values[i] = jsc_value_is_number(item.get()) ? jsc_value_to_double(item.get()) : 0.0;
        }
        if (values[5] != 0.0)
            shape.last_box = rounded_box(values[0], values[1], values[2], values[3], values[4]);
    }
    if (shape.active)
        apply_shape(shape, CairoRegionPtr(cairo_region_copy(shape.last_box.get())));
}

void on_realize(GtkWidget*, gpointer data)
{
    auto& shape = *static_cast<OpaqueShape*>(data);
    // Shaped before the first map, so the window never shows as a block.
    shape.active = false;
    follow_compositor(shape);
}

void on_composited_changed(GtkWidget* window, GdkScreen*)
{
    if (auto* shape = static_cast<OpaqueShape*>(g_object_get_data(G_OBJECT(window), shape_key)))
        follow_compositor(*shape);
}

}

void follow_element_shape(WindowEntry& entry, std::string const& selector)
{
    auto* shape = new OpaqueShape { .window = GTK_WIDGET(entry.window), .view = GTK_WIDGET(entry.view) };
    g_object_set_data_full(
        G_OBJECT(entry.window), shape_key, shape, [](gpointer data) { delete static_cast<OpaqueShape*>(data); });
    g_signal_connect(entry.window, "realize", G_CALLBACK(on_realize), shape);
    // Tied to the window as well: the page may outlive it for a moment.
    g_signal_connect_object(entry.content.get(), "script-message-received::orynShape", G_CALLBACK(on_box_message),
        entry.window, GConnectFlags(0));
    // In the shell's own script world, beside the bridge: the page's world
    // keeps no handler of WebKit's, so the page's own bridge port stands
    // alone there, and no page script can send boxes of its own.
    webkit_user_content_manager_register_script_message_handler_in_world(
        entry.content.get(), "orynShape", shell_script_world);
    std::string source = follow_script;
    source.replace(source.find("%s"), 2, json::quote(selector));
    auto script = std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)>(
        webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, shell_script_world, nullptr, nullptr),
        webkit_user_script_unref);
    webkit_user_content_manager_add_script(entry.content.get(), script.get());
    // Tied to the window: the handler goes when the window does.
    g_signal_connect_object(gtk_window_get_screen(entry.window), "composited-changed",
        G_CALLBACK(on_composited_changed), entry.window, G_CONNECT_SWAPPED);
}

}
