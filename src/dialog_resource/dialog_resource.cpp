/*
 * Reads extended dialog templates and locates dialog resources inside compiled .res files. The
 * fixed header fields are read directly by offset once the size check passes. A Cursor then walks
 * the variable part forward: menu, class, caption, an optional font block, then each item aligned
 * to 4 bytes. Every Cursor read is bounds-checked, and a sticky failure flag turns any overrun
 * into an empty result. FindDialogInResFile walks the .res entries and runs a Cursor over each
 * header slice to read its type and name.
 */
#include "dialog_resource/dialog_resource.h"

#include "core/byte_order.h"

namespace kestrix::dialog_resource {

namespace {

// DLGTEMPLATEEX: the fixed part before the menu, class and caption.
constexpr std::size_t VersionOffset = 0;    // WORD, 1
constexpr std::size_t SignatureOffset = 2;  // WORD, 0xFFFF
constexpr std::size_t DialogExStyleOffset = 8;
constexpr std::size_t DialogStyleOffset = 12;
constexpr std::size_t ItemCountOffset = 16;  // WORD
constexpr std::size_t DialogXOffset = 18;    // four signed WORDs: x, y, cx, cy
constexpr std::size_t DialogFixedSize = 26;
constexpr std::uint16_t TemplateVersion = 1;
constexpr std::uint16_t TemplateSignature = 0xFFFF;
constexpr std::uint32_t ShellFontStyle = 0x48;  // DS_SHELLFONT: DS_SETFONT | DS_FIXEDSYS

// DLGITEMTEMPLATEEX, each at a 4-byte boundary.
constexpr std::size_t ItemExStyleOffset = 4;  // after the help id
constexpr std::size_t ItemStyleOffset = 8;
constexpr std::size_t ItemXOffset = 12;   // four signed WORDs
constexpr std::size_t ItemIdOffset = 20;  // DWORD
constexpr std::size_t ItemFixedSize = 24;

// A name or number: 0x0000 none, 0xFFFF then a number, else a NUL-terminated UTF-16 text.
constexpr std::uint16_t NumberMarker = 0xFFFF;

// Reads forward through the template; every read is checked against the end.
class Cursor {
  public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] bool Has(std::size_t count) const {
        // Written as count <= size - offset so the sum cannot overflow, and offset never passes
        // size because each read checks first. Once failed, every later check is false, so all
        // further reads fail and return 0.
        return !failed_ && count <= bytes_.size() - offset_;
    }
    [[nodiscard]] std::size_t Offset() const { return offset_; }
    [[nodiscard]] bool Failed() const { return failed_; }

    std::uint16_t Word() {
        // A failed read yields 0, which also ends the Text loop.
        if (!Has(2)) return Fail();
        const std::uint16_t value = core::GetLe16(bytes_, offset_);
        offset_ += 2;
        return value;
    }
    void Skip(std::size_t count) {
        if (!Has(count)) {
            Fail();
            return;
        }
        offset_ += count;
    }
    // For example, offset 26 gives (4 - 2) % 4 = 2 and moves to 28, while offset 28 gives (4 - 0)
    // % 4 = 0 and stays.
    void AlignTo4() { Skip((4 - offset_ % 4) % 4); }

    // A NUL-terminated UTF-16 text, as UTF-8.
    std::string Text() {
        std::string text;
        // Stops at the NUL or at the first failed read, so text without a terminator leaves the
        // cursor failed for the caller to see.
        for (std::uint16_t unit = Word(); unit != 0 && !failed_; unit = Word()) {
            std::uint32_t code = unit;
            // A high surrogate takes the next word as its low half; D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600.
            if (unit >= 0xD800 && unit < 0xDC00) {
                const std::uint16_t low = Word();
                code = 0x10000 + ((unit - 0xD800u) << 10) + (low - 0xDC00u);
            }
            AppendUtf8(text, code);
        }
        return text;
    }

    // A name or a number; `number` is set when it is a number.
    std::string NameOrNumber(std::optional<std::uint16_t>& number) {
        // Peeks without consuming. With fewer than 2 bytes left it takes the none branch, whose
        // Word() then sets the failure flag.
        const std::uint16_t first = Has(2) ? core::GetLe16(bytes_, offset_) : 0;
        if (first == 0) {
            Word();
            return {};
        }
        if (first == NumberMarker) {
            Word();
            // The number follows the marker, and `number` is set only on this path.
            number = Word();
            return {};
        }
        return Text();
    }

  private:
    std::uint16_t Fail() {
        failed_ = true;
        return 0;
    }

    // Writes 1 to 4 bytes by range; 0xE9 becomes 0xC3 0xA9.
    static void AppendUtf8(std::string& text, std::uint32_t code) {
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

// Reinterprets the word as int16 so coordinates can be negative; 0xFFFF gives -1.
int SignedWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int16_t>(core::GetLe16(bytes, offset));
}

// Only the numbered classes 0x80 to 0x85 are recognised; any other number maps to Named with an
// empty className.
ControlClass ClassOfNumber(std::uint16_t number) {
    switch (number) {
        case 0x80:
            return ControlClass::Button;
        case 0x81:
            return ControlClass::Edit;
        case 0x82:
            return ControlClass::Static;
        case 0x83:
            return ControlClass::ListBox;
        case 0x84:
            return ControlClass::ScrollBar;
        case 0x85:
            return ControlClass::ComboBox;
        default:
            return ControlClass::Named;
    }
}

// Reads the fixed fields straight from `bytes` after one Has check, then the class, the text and
// the creation data through the cursor. Any overrun gives an empty result.
std::optional<ItemTemplate> ParseItem(Cursor& cursor, std::span<const std::uint8_t> bytes) {
    cursor.AlignTo4();
    if (!cursor.Has(ItemFixedSize)) return std::nullopt;
    const std::size_t start = cursor.Offset();
    ItemTemplate item;
    item.exStyle = core::GetLe32(bytes, start + ItemExStyleOffset);
    item.style = core::GetLe32(bytes, start + ItemStyleOffset);
    item.x = SignedWord(bytes, start + ItemXOffset);
    item.y = SignedWord(bytes, start + ItemXOffset + 2);
    item.width = SignedWord(bytes, start + ItemXOffset + 4);
    item.height = SignedWord(bytes, start + ItemXOffset + 6);
    // The DWORD id is cast to int32, so 0xFFFFFFFF reads as -1.
    item.id = static_cast<std::int32_t>(core::GetLe32(bytes, start + ItemIdOffset));
    cursor.Skip(ItemFixedSize);
    std::optional<std::uint16_t> classNumber;
    item.className = cursor.NameOrNumber(classNumber);
    item.controlClass = classNumber ? ClassOfNumber(*classNumber) : ControlClass::Named;
    std::optional<std::uint16_t> textNumber;
    item.text = cursor.NameOrNumber(textNumber);
    // The creation data is a WORD byte count followed by that many bytes, all skipped.
    cursor.Skip(cursor.Word());  // creation data
    if (cursor.Failed()) return std::nullopt;
    return item;
}

}  // namespace

// The version 1 and 0xFFFF signature check rejects anything that is not DIALOGEX. The size check
// covers every direct header read below.
std::optional<DialogTemplateEx> ParseDialogTemplate(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < DialogFixedSize || core::GetLe16(bytes, VersionOffset) != TemplateVersion ||
        core::GetLe16(bytes, SignatureOffset) != TemplateSignature) {
        return std::nullopt;
    }
    DialogTemplateEx dialog;
    dialog.exStyle = core::GetLe32(bytes, DialogExStyleOffset);
    dialog.style = core::GetLe32(bytes, DialogStyleOffset);
    const int itemCount = core::GetLe16(bytes, ItemCountOffset);
    dialog.x = SignedWord(bytes, DialogXOffset);
    dialog.y = SignedWord(bytes, DialogXOffset + 2);
    dialog.width = SignedWord(bytes, DialogXOffset + 4);
    dialog.height = SignedWord(bytes, DialogXOffset + 6);
    Cursor cursor(bytes);
    cursor.Skip(DialogFixedSize);
    std::optional<std::uint16_t> number;
    (void)cursor.NameOrNumber(number);  // menu
    (void)cursor.NameOrNumber(number);  // window class
    dialog.caption = cursor.Text();
    // The font block is read when either of the two bits in the mask is set.
    if ((dialog.style & ShellFontStyle) != 0) {
        FontTemplate font;
        font.points = cursor.Word();
        font.weight = cursor.Word();
        // Italic and charset are single bytes read directly from `bytes`, so both must be present
        // first.
        if (!cursor.Has(2)) return std::nullopt;
        font.italic = bytes[cursor.Offset()] != 0;
        font.charset = bytes[cursor.Offset() + 1];
        cursor.Skip(2);
        font.face = cursor.Text();
        dialog.font = font;
    }
    // The count comes from the header; a template holding fewer items than that is rejected.
    for (int i = 0; i < itemCount; ++i) {
        std::optional<ItemTemplate> item = ParseItem(cursor, bytes);
        if (!item) return std::nullopt;
        dialog.items.push_back(std::move(*item));
    }
    // Catches a failed caption or font-face read when there are no items to stop parsing.
    if (cursor.Failed()) return std::nullopt;
    return dialog;
}

std::optional<std::span<const std::uint8_t>> FindDialogInResFile(
    std::span<const std::uint8_t> resFile, int id) {
    // Each entry: DataSize, HeaderSize (DWORDs), then type and name (name or number), padding
    // to 4, five more header fields; then the data, padded to 4.
    constexpr std::uint16_t DialogType = 5;  // RT_DIALOG
    std::size_t offset = 0;
    // offset never exceeds the size (checked after each step), so the subtraction cannot wrap. An
    // entry needs 8 bytes for its two DWORDs.
    while (resFile.size() - offset >= 8) {
        const std::uint32_t dataSize = core::GetLe32(resFile, offset);
        const std::uint32_t headerSize = core::GetLe32(resFile, offset + 4);
        // Comparisons are ordered so that no subtraction underflows: the header must fit first,
        // then the data after it.
        if (headerSize < 8 || headerSize > resFile.size() - offset ||
            dataSize > resFile.size() - offset - headerSize) {
            return std::nullopt;
        }
        Cursor header(resFile.subspan(offset + 8, headerSize - 8));
        std::optional<std::uint16_t> type;
        std::optional<std::uint16_t> name;
        (void)header.NameOrNumber(type);
        (void)header.NameOrNumber(name);
        // Only numeric names can match; dialogs named by text are skipped.
        if (!header.Failed() && type == DialogType && name && *name == id)
            return resFile.subspan(offset + headerSize, dataSize);
        offset += headerSize + dataSize;
        // Each entry's data is padded to 4 bytes before the next entry begins.
        offset += (4 - offset % 4) % 4;
        if (offset > resFile.size()) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kestrix::dialog_resource
