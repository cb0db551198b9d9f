// The dialog templates compiled into the module file are the ones the
// templates' description gives: read back from the built DLL's resources
// and compared, control for control, with the data the POSIX build opens.
#include <gtest/gtest.h>

#include "resources/dialog_templates.h"

#if defined(_WIN32)

#include <string.h>
#include <strings.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Fields are widened from the template's 16-bit words, keeping the sign, so they compare directly
// with the expected data.
struct ParsedControl {
    uint32_t style;
    int x, y, cx, cy;
    int id;
    std::string className;
    std::string text;
};

struct ParsedDialog {
    uint32_t style;
    int x, y, cx, cy;
    std::string caption;
    // Stays 0, with an empty font name, when the template's style lacks DS_SETFONT.
    int fontSize = 0;
    std::string fontName;
    std::vector<ParsedControl> controls;
};

// Reads a DLGTEMPLATE (the classic form) and its DLGITEMTEMPLATEs.
class TemplateReader {
public:
    // Keeps only the pointer, so the bytes must stay mapped until Read() returns.
    TemplateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Walks the template front to back. Each helper call moves offset_, so the order of the
    // statements is the format itself, and values nobody compares must still be read to reach the
    // next field. A reader serves for one call, as nothing rewinds the offset.
    ParsedDialog Read()
    {
        ParsedDialog dialog;
        dialog.style = Dword();
        Dword(); // extended style
        const int count = Word();
        dialog.x = Short();
        dialog.y = Short();
        dialog.cx = Short();
        dialog.cy = Short();
        NameOrOrdinal(); // menu
        NameOrOrdinal(); // class
        dialog.caption = String();
        // The size and face name are present only with this style bit. Reading them without it
        // would swallow the start of the first control.
        if (dialog.style & DS_SETFONT) {
            dialog.fontSize = Word();
            dialog.fontName = String();
        }
        // The count comes from the data, so ok_ ends the loop as soon as a read runs past the end.
        for (int i = 0; i < count && ok_; ++i) {
            // Each item starts on a multiple of four bytes from the template's start, while the
            // strings before it end on any even offset: after 50 the next item is at 52.
            Align();
            ParsedControl control;
            control.style = Dword();
            Dword();
            control.x = Short();
            control.y = Short();
            control.cx = Short();
            control.cy = Short();
            // The cast turns an id stored as 0xFFFF into -1.
            control.id = int16_t(Word());
            control.className = NameOrOrdinal();
            control.text = NameOrOrdinal();
            offset_ += Word(); // creation data
            dialog.controls.push_back(control);
        }
        // This does not stop the test; the caller still gets whatever was read before the end.
        EXPECT_TRUE(ok_) << "the template ends early";
        return dialog;
    }

private:
    // Reads a little-endian word. Past the end it returns 0, leaves the offset alone and clears
    // ok_, which nothing sets again, so one check after the walk covers every read.
    uint16_t Word()
    {
        if (offset_ + 2 > size_) {
            ok_ = false;
            return 0;
        }
        const uint16_t value = uint16_t(data_[offset_] | (data_[offset_ + 1] << 8));
        offset_ += 2;
        return value;
    }
    int Short() { return int16_t(Word()); }
    uint32_t Dword()
    {
        // The low word needs a statement of its own, since the operands of | may be evaluated in
        // either order. The bytes 44 00 02 50 give 0x0044, then 0x5002, together 0x50020044.
        const uint32_t low = Word();
        return low | (uint32_t(Word()) << 16);
    }
    void Align() { offset_ = (offset_ + 3) & ~size_t(3); }
    std::string String()
    {
        std::string text;
        // Word() returns 0 past the end, so an unterminated string stops too. Each UTF-16 unit
        // outside ASCII becomes one '?'.
        for (uint16_t c = Word(); c != 0 && ok_; c = Word())
            text += c < 0x80 ? char(c) : '?';
        return text;
    }
    // A class or text given by number; the standard control classes by
    // their names.
    std::string NameOrOrdinal()
    {
        // The 0xFFFF mark is only peeked at, so that an ordinary string is still whole for
        // String().
        if (offset_ + 2 <= size_ && data_[offset_] == 0xFF && data_[offset_ + 1] == 0xFF) {
            Word();
            switch (Word()) {
            case 0x80: return "Button";
            case 0x81: return "Edit";
            case 0x82: return "Static";
            case 0x84: return "ScrollBar";
            default: return "#ordinal";
            }
        }
        return String();
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

TEST(DialogTemplates, TheModuleFileCarriesTheTemplatesAsDescribed)
{
    // Mapped as a data file, the module's resources can be read without running its code or
    // loading its imports.
    HMODULE module = LoadLibraryExA(MODULE_FILE_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << MODULE_FILE_PATH;
    for (const DialogTemplate& expected : dialog_templates::kTemplates) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(expected.id), MAKEINTRESOURCEA(5));
        ASSERT_NE(found, nullptr) << "dialog " << expected.id;
        HGLOBAL loaded = LoadResource(module, found);
        ASSERT_NE(loaded, nullptr);
        TemplateReader reader(static_cast<const uint8_t*>(LockResource(loaded)),
                              SizeofResource(module, found));
        const ParsedDialog dialog = reader.Read();
        EXPECT_EQ(dialog.style, expected.style) << expected.id;
        // A template without a caption has a null pointer here, which must not reach the string
        // comparison; it reads back as empty.
        EXPECT_EQ(dialog.caption, expected.caption != nullptr ? expected.caption : "")
            << expected.id;
        EXPECT_EQ(dialog.fontSize, expected.fontSize);
        EXPECT_EQ(dialog.fontName, expected.fontName);
        EXPECT_EQ(dialog.x, expected.x);
        EXPECT_EQ(dialog.y, expected.y);
        EXPECT_EQ(dialog.cx, expected.cx);
        EXPECT_EQ(dialog.cy, expected.cy);
        // Fatal on purpose: the loop below indexes the parsed controls by the expected count.
        ASSERT_EQ(dialog.controls.size(), expected.controlCount) << expected.id;
        for (size_t i = 0; i < expected.controlCount; ++i) {
            const DialogControlTemplate& want = expected.controls[i];
            const ParsedControl& got = dialog.controls[i];
            const std::string where =
                std::to_string(expected.id) + " control " + std::to_string(i);
            EXPECT_EQ(got.id, want.id) << where;
            // Class names are compared as the window system compares them.
            EXPECT_EQ(strcasecmp(got.className.c_str(), want.className), 0)
                << where << ": " << got.className << " for " << want.className;
            EXPECT_EQ(got.style, want.style) << where;
            EXPECT_EQ(got.text, want.text) << where;
            EXPECT_EQ(got.x, want.x) << where;
            EXPECT_EQ(got.y, want.y) << where;
            EXPECT_EQ(got.cx, want.cx) << where;
            EXPECT_EQ(got.cy, want.cy) << where;
        }
    }
    FreeLibrary(module);
}

} // namespace

#endif
