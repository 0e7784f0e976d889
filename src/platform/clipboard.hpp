#pragma once

#include "core/result.hpp"

#include <memory>
#include <optional>
#include <string>

namespace oryn::platform {

// What the clipboard held before a capture, in every format its owner offered,
// to be given back afterwards. Only the clipboard that saved it can read it.
class SavedClipboard {
public:
    virtual ~SavedClipboard() = default;
};

// The desktop clipboard, and the PRIMARY selection that some terminals paste
// from and select into; callable from any thread.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The current text, none when the clipboard holds no text; an error when it
    // cannot be read.
    virtual Result<std::optional<std::string>> read_text() = 0;
    // The clipboard now holds exactly this text.
    virtual Result<void> write_text(std::string const& text) = 0;

    // The text another application holds on PRIMARY (what is selected in it);
    // none when nobody, or this program itself, owns PRIMARY.
    virtual Result<std::optional<std::string>> read_primary() = 0;
    // PRIMARY now holds exactly this text.
    virtual Result<void> write_primary(std::string const& text) = 0;

    // Every format the clipboard's owner offers, up to a bounded total size;
    // null when the clipboard is empty.
    virtual Result<std::unique_ptr<SavedClipboard>> save() = 0;
    // The clipboard holds again what `saved` held, in all its formats.
    virtual Result<void> restore(SavedClipboard const& saved) = 0;
};

}
