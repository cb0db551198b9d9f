/*
 * Reads a text table of export call sequences and plays its rows against an export module as a
 * host would. A row is "name | steps | files": setup steps change the host's records and
 * callbacks, other steps call the module and state the result expected. The parser checks the form
 * of steps and file expectations before anything is played. RowPlayer then carries out the steps
 * in order, looks for buffers still live or locked, and compares the directory with the expected
 * files. Deviations are collected as text, so an empty string means that the row went as written.
 */
#include "tests/support/call_sequence.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "hosts/common/host_buffers.h"

namespace {

// Also strips the carriage return, which stays on lines with CRLF endings because the table is
// read in binary mode.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// White space is the only separator, so neither a step nor a file expectation can contain a blank.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

const std::map<std::string, OSErr>& ResultNames()
{
    static const std::map<std::string, OSErr> names = {
        {"noErr", noErr},
        {"userCanceledErr", userCanceledErr},
        {"memFullErr", memFullErr},
        {"writErr", writErr},
        {"openErr", openErr},
        {"exportBadParameters", exportBadParameters},
        {"exportBadMode", exportBadMode}};
    return names;
}

// Tries the names first, then a decimal number that fits 16 bits. On failure the result is left
// untouched.
bool ParseResult(const std::string& text, OSErr* result)
{
    const auto found = ResultNames().find(text);
    if (found != ResultNames().end()) {
        *result = found->second;
        return true;
    }
    char* end = nullptr;
    const long value = strtol(text.c_str(), &end, 10);
    // The test for an empty text is needed because strtol reads it as 0 and stops at its end,
    // which would look like a valid number. Values too large for long saturate and so fail the
    // range test.
    if (text.empty() || *end != '\0' || value < INT16_MIN || value > INT16_MAX)
        return false;
    *result = OSErr(value);
    return true;
}

// Codes without a name in the table come out as plain numbers, so an unexpected result can still
// be read in the report.
std::string ResultName(OSErr result)
{
    for (const auto& entry : ResultNames())
        if (entry.second == result)
            return entry.first;
    return std::to_string(result);
}

// The whole text must be consumed, so "12a" is refused. The value is written even then; callers
// must look at the answer first.
bool ParseNumber(const std::string& text, long* value)
{
    char* end = nullptr;
    *value = strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0';
}

// Splits "a,b,c" (or "AxB" with `separator` 'x') into numbers.
bool ParseNumbers(const std::string& text, char separator, size_t count, std::vector<long>* out)
{
    out->clear();
    std::string piece;
    std::istringstream in(text);
    // An empty piece between two separators, as in "4xx5", fails in ParseNumber.
    while (std::getline(in, piece, separator)) {
        long value;
        if (!ParseNumber(piece, &value))
            return false;
        out->push_back(value);
    }
    return out->size() == count;
}

// Keys listed here are settings; other keys are taken as calls. A new key needs both an entry here
// and a branch in RowPlayer::Setup: without the branch its step is reported as one that cannot be
// carried out, and without the entry Setup never sees it.
const char* const kSetupKeys[] = {"size",     "mode",     "planes",       "rect",        "lo",
                                  "hi",       "rowbytes", "pad",          "data",        "abort",
                                  "progress", "suite",    "refuse-alloc", "refuse-lock", "space",
                                  "serial",   "old"};

bool IsSetupKey(const std::string& key)
{
    for (const char* known : kSetupKeys)
        if (key == known)
            return true;
    return false;
}

bool ParseSelector(const std::string& text, int16_t* selector)
{
    static const std::map<std::string, int16_t> selectors = {{"about", exportSelectorAbout},
                                                             {"start", exportSelectorStart},
                                                             {"continue", exportSelectorContinue},
                                                             {"finish", exportSelectorFinish},
                                                             {"prepare", exportSelectorPrepare}};
    const auto found = selectors.find(text);
    if (found != selectors.end()) {
        *selector = found->second;
        return true;
    }
    // The form "selector:N" lets a row send a number that has no name here.
    long value;
    if (text.compare(0, 9, "selector:") == 0 && ParseNumber(text.substr(9), &value)) {
        *selector = int16_t(value);
        return true;
    }
    return false;
}

// Checks that a step is one the player knows, so that a typing error in the
// table fails loudly instead of being skipped.
bool StepIsKnown(const std::string& step)
{
    // The first equals sign splits the step, so a value may contain further ones.
    const size_t equals = step.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string key = step.substr(0, equals), value = step.substr(equals + 1);
    // Only the presence of a value is checked for a setting. A malformed one such as "size=abc"
    // passes the parser and is reported when the row is played.
    if (IsSetupKey(key))
        return !value.empty();
    // What is left is a call, and its value has to be a result name or a number.
    OSErr result;
    if (!ParseResult(value, &result))
        return false;
    int16_t selector;
    // The text after "start:" names the file to save to, and any name will do.
    if (key == "about-record" || key.compare(0, 6, "start:") == 0)
        return true;
    if (key.compare(0, 5, "null:") == 0)
        return ParseSelector(key.substr(5), &selector);
    return ParseSelector(key, &selector);
}

bool FileExpectationIsKnown(const std::string& expectation)
{
    return expectation == "none" || expectation == "empty" || expectation == "bmp" ||
           expectation == "old" || expectation.compare(0, 5, "same:") == 0;
}

// What an `old=X` step puts in X.bmp before the calls: a file the user has,
// which every failed export must leave byte for byte.
const char kOldFileBytes[] = "BM an older bitmap the user keeps";

// The most a delivery may take: a row whose area needs more is a row this
// host cannot play (a 32-bit host cannot even express the size).
constexpr uint64_t kLargestDelivery = uint64_t(1) << 28;

uint32_t BitmapSize(int32_t rows, int32_t columns)
{
    // Rows hold one byte per column, rounded up to a multiple of 4, after the 14-byte file header,
    // the 40-byte info header and 256 palette entries of 4 bytes. For 4 rows of 5 columns that is
    // 1078 + 4 * 8 = 1110.
    const uint32_t rowBytes = (uint32_t(columns) + 3u) & ~3u;
    return 14 + 40 + 1024 + rowBytes * uint32_t(rows);
}

std::vector<unsigned char> ReadAll(const std::string& path)
{
    // A file that cannot be opened reads as no bytes; callers that care must test for its
    // existence first.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

// The caller must make sure that four bytes exist from the given position on; there is no range
// check here.
uint32_t Le32(const std::vector<unsigned char>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// One row being played: the host's records, buffers and callbacks.
class RowPlayer {
public:
    RowPlayer(const SequenceHost& host, const std::string& directory)
        : host_(host), directory_(directory), buffers_(256ull << 20)
    {
        // The callbacks take no context argument, so they find their player through this static
        // pointer. Only one player can be alive at a time.
        current_ = this;
        // A copy, so that a setup step can take entries away without touching the suite's own
        // table.
        procs_ = *buffers_.Procs();
        // Fields not set below start at zero. That includes the rectangle, so a Continue without a
        // "rect" step delivers an empty area.
        memset(&record_, 0, sizeof record_);
        memset(&about_, 0, sizeof about_);
        record_.imageMode = plugInModeRGBColor;
        record_.imageSize = Point16{4, 5};
        record_.depth = 8;
        record_.planes = 3;
        // 72 dots per inch in 16.16 fixed point.
        record_.imageHRes = record_.imageVRes = 72 << 16;
        record_.abortProc = &Abort;
        record_.progressProc = &Progress;
        record_.platformData = &platform_;
        record_.bufferProcs = &procs_;
        about_.platformData = &platform_;
        SetRecordFilename(&record_, Path("document"));
    }
    ~RowPlayer() { current_ = nullptr; }

    std::string Play(const SequenceRow& row);

private:
    std::string Path(const std::string& name) const
    {
        return (std::filesystem::path(directory_) / (name + ".bmp")).string();
    }
    bool Setup(const std::string& key, const std::string& value);
    void Call(const std::string& key, OSErr expected, std::string* differences);
    void Deliver();
    void CheckFiles(const SequenceRow& row, std::string* differences);

    static Boolean EXPORT_API_CALL Abort() { return current_->abortAnswer_; }
    static void EXPORT_API_CALL Progress(int32_t, int32_t) {}
    static int32_t EXPORT_API_CALL Space() { return current_->spaceAnswer_; }

    static RowPlayer* current_;

    // Held by reference: the host has to outlive the player.
    const SequenceHost& host_;
    std::string directory_;
    BudgetedBufferSuite buffers_;
    BufferProcs procs_;
    ExportRecord record_;
    AboutRecord about_;
    PlatformData platform_{};
    // Kept for the whole row, so that what the module stores at one call is there at the next.
    ExportDataSlot slot_ = 0;
    Boolean abortAnswer_ = 0;
    int32_t spaceAnswer_ = 0;
    bool deliverNull_ = false;
    int32_t padding_ = 0;
    // Set by a "rowbytes" step and not cleared within the row. From then on Deliver keeps the
    // stated row size, and "pad" no longer affects it.
    bool explicitRowBytes_ = false;
    // The record's data pointer points into this buffer, so it is kept until the next delivery
    // replaces it.
    std::unique_ptr<unsigned char[]> delivered_;
    // The size may be changed by later steps, so the bitmap check needs the sides as they were at
    // Start.
    std::map<std::string, Point16> startedSides_; // the sides each file's Start saw
    std::string deliveryError_;
};

RowPlayer* RowPlayer::current_ = nullptr;

// Applies one setting and answers false when the value cannot be used. Settings stay in force for
// the rest of the row unless a later step changes them.
bool RowPlayer::Setup(const std::string& key, const std::string& value)
{
    std::vector<long> numbers;
    long number = 0;
    if (key == "size") {
        if (!ParseNumbers(value, 'x', 2, &numbers))
            return false;
        record_.imageSize = Point16{int16_t(numbers[0]), int16_t(numbers[1])};
    } else if (key == "rect") {
        if (!ParseNumbers(value, ',', 4, &numbers))
            return false;
        record_.theRect = Rect16{int16_t(numbers[0]), int16_t(numbers[1]), int16_t(numbers[2]),
                                 int16_t(numbers[3])};
    } else if (key == "old") {
        // The temporary stream closes at the end of the statement, so the file is complete and not
        // held open by the test when the module is called.
        std::ofstream(Path(value), std::ios::binary) << kOldFileBytes;
    } else if (key == "data") {
        deliverNull_ = value == "null";
    } else if (key == "abort") {
        // "null" removes the callback altogether. Any other value keeps it, and only "yes" makes
        // it ask for an abort.
        record_.abortProc = value == "null" ? nullptr : &Abort;
        abortAnswer_ = value == "yes";
    } else if (key == "progress") {
        record_.progressProc = value == "null" ? nullptr : &Progress;
    } else if (key == "suite") {
        // Starts again from the full table, so two "suite" steps do not add up. This also undoes
        // an earlier "space" step, which therefore has to come after "suite".
        procs_ = *buffers_.Procs();
        record_.bufferProcs = &procs_;
        if (value == "missing")
            record_.bufferProcs = nullptr;
        else if (value == "version1")
            procs_.bufferProcsVersion = 1;
        else if (value == "version3")
            procs_.bufferProcsVersion = 3;
        else if (value == "procs4")
            procs_.numBufferProcs = 4;
        else if (value == "noalloc")
            procs_.allocateProc = nullptr;
        else if (value == "nolock")
            procs_.lockProc = nullptr;
        else if (value == "nounlock")
            procs_.unlockProc = nullptr;
        else if (value == "nofree")
            procs_.freeProc = nullptr;
        else if (value == "nospace")
            procs_.spaceProc = nullptr;
        else if (value != "usable")
            return false;
    } else {
        // The remaining keys all take one number.
        if (!ParseNumber(value, &number))
            return false;
        if (key == "mode")
            record_.imageMode = int16_t(number);
        else if (key == "planes")
            record_.planes = int16_t(number);
        else if (key == "lo")
            record_.loPlane = int16_t(number);
        else if (key == "hi")
            record_.hiPlane = int16_t(number);
        else if (key == "rowbytes") {
            record_.rowBytes = int32_t(number);
            explicitRowBytes_ = true;
        } else if (key == "pad")
            padding_ = int32_t(number);
        else if (key == "refuse-alloc")
            buffers_.RefuseAllocation(int(number));
        else if (key == "refuse-lock")
            buffers_.RefuseLock(int(number));
        else if (key == "space") {
            // Replaces only the space callback of the copied table; allocation and locking still
            // go to the real suite.
            spaceAnswer_ = int32_t(number);
            procs_.spaceProc = &Space;
        } else if (key == "serial")
            record_.serialNumber = int32_t(number);
        else
            return false;
    }
    return true;
}

// What a host gives at Continue: the area and planes the record names, in a
// buffer of exactly the bytes that area takes, so that a module reading past
// it reads past the allocation.
void RowPlayer::Deliver()
{
    const int64_t rows = record_.theRect.bottom - record_.theRect.top;
    const int64_t columns = record_.theRect.right - record_.theRect.left;
    const int64_t planes = record_.hiPlane - record_.loPlane + 1;
    // Both factors are tested before multiplying, since two negative ones would give a positive
    // size: -2 columns and -1 planes would look like 2 bytes.
    const int64_t pixelRow = columns > 0 && planes > 0 ? columns * planes : 0;
    if (!explicitRowBytes_)
        record_.rowBytes = int32_t(pixelRow > 0 ? pixelRow + padding_ : 0);
    // A stated row size of zero or less stays in the record as it is, but cannot serve as a stride
    // here, so the rows are laid out without gaps.
    const int64_t stride = record_.rowBytes > 0 ? record_.rowBytes : pixelRow;
    // The last row has no padding after it. With 3 rows of 5 columns, 3 planes and a pad of 1, the
    // stride is 16 and the buffer 2 * 16 + 15 = 47 bytes.
    const int64_t bytes = rows > 0 ? (rows - 1) * stride + pixelRow : 0;
    // Formed in 64 bits: rows far apart can need more than a 32-bit size.
    if (bytes > int64_t(kLargestDelivery)) {
        // The old buffer is released and the pointer cleared together, so the record does not keep
        // pointing at freed memory.
        deliveryError_ = "cannot deliver " + std::to_string(bytes) + " bytes\n";
        delivered_.reset();
        record_.data = nullptr;
        return;
    }
    // An array of zero bytes still has a non-null address, so an empty area differs from the null
    // pointer that "data=null" asks for.
    delivered_.reset(new unsigned char[size_t(bytes > 0 ? bytes : 0)]);
    // The second bound ends the last row after its pixels, where the buffer ends too. A pixel byte
    // follows from its place: row 2, byte 3 holds 2 * 37 + 3 * 11 = 107.
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t i = 0; i < stride && r * stride + i < bytes; ++i)
            // The pixels of a row are a pattern of the pixel's place; the
            // padding after them is a value no pixel byte takes there.
            delivered_[size_t(r * stride + i)] =
                i < pixelRow ? (unsigned char)((r * 37 + i * 11) & 0xFF) : 0xEE;
    record_.data = deliverNull_ ? nullptr : delivered_.get();
}

// Makes one module call. The key decides both the selector and the block passed: normally the
// export record, the about record for "about", and null for a "null:" step.
void RowPlayer::Call(const std::string& key, OSErr expected, std::string* differences)
{
    int16_t selector = 0;
    void* block = &record_;
    std::string savePath;
    if (key == "about-record") {
        // Sends the About selector with the export record in place of the about record.
        selector = exportSelectorAbout;
    } else if (key.compare(0, 6, "start:") == 0) {
        selector = exportSelectorStart;
        savePath = Path(key.substr(6));
        startedSides_[key.substr(6)] = record_.imageSize;
    } else if (key.compare(0, 5, "null:") == 0) {
        // The answer can be ignored because StepIsKnown accepted the same text when the table was
        // parsed.
        ParseSelector(key.substr(5), &selector);
        block = nullptr;
    } else {
        ParseSelector(key, &selector);
        if (selector == exportSelectorAbout)
            block = &about_;
        // Compares the selector and not the key, so a "selector:N" step with Continue's number
        // gets its data as well. A "null:continue" step does not, since no record is passed.
        if (selector == exportSelectorContinue) {
            Deliver();
            // The module is not called without its data. The message alone makes the row fail, and
            // the error is cleared so that it is not reported again at the next Continue.
            if (!deliveryError_.empty()) {
                *differences += key + ": " + deliveryError_;
                deliveryError_.clear();
                return;
            }
        }
    }
    // A preset that no named result is expected to equal, so a module that never writes its result
    // shows up as a difference.
    int16_t result = 12345;
    // The save path is empty except for "start:" steps; a bare "start" names no file and records
    // no sides.
    host_.withUser(savePath, [&] { host_.call(selector, block, &slot_, &result); });
    if (result != expected)
        *differences +=
            key + " gave " + ResultName(result) + ", not " + ResultName(expected) + "\n";
}

void RowPlayer::CheckFiles(const SequenceRow& row, std::string* differences)
{
    std::set<std::string> named;
    for (const auto& file : row.files) {
        const std::string path = Path(file.first);
        // Names are collected even for files expected to be absent, so that such a file is
        // reported once and not again as unexpected.
        named.insert(std::filesystem::path(path).filename().string());
        const bool exists = std::filesystem::exists(path);
        const std::string& wanted = file.second;
        // Checked before the contents and whatever the expectation is, so an unclosed handle is
        // reported even when the bytes are right.
        if (exists && host_.heldOpen(path))
            *differences += file.first + ".bmp is still held open\n";
        if (wanted == "none") {
            if (exists)
                *differences += file.first + ".bmp exists\n";
            continue;
        }
        if (!exists) {
            *differences += file.first + ".bmp is missing\n";
            continue;
        }
        const std::vector<unsigned char> bytes = ReadAll(path);
        if (wanted == "old") {
            // The expected bytes leave out the terminating zero, as the stream that wrote the file
            // did.
            if (bytes !=
                std::vector<unsigned char>(kOldFileBytes, kOldFileBytes + strlen(kOldFileBytes)))
                *differences += file.first + ".bmp is no longer the old file (" +
                                std::to_string(bytes.size()) + " bytes)\n";
        } else if (wanted == "empty") {
            if (!bytes.empty())
                *differences += file.first + ".bmp holds " + std::to_string(bytes.size()) +
                                " bytes, not none\n";
        } else if (wanted == "bmp") {
            const Point16 sides = startedSides_[file.first];
            const uint32_t size = BitmapSize(sides.v, sides.h);
            // The size comparison has to come first: it guarantees at least the 1078 bytes before
            // the pixels, so the header reads stay within the file. Offset 2 holds the file size,
            // 18 the width and 22 the height.
            if (bytes.size() != size || bytes[0] != 'B' || bytes[1] != 'M' ||
                Le32(bytes, 2) != size || Le32(bytes, 18) != uint32_t(sides.h) ||
                Le32(bytes, 22) != uint32_t(sides.v))
                *differences += file.first + ".bmp is not one bitmap of " +
                                std::to_string(sides.v) + " x " + std::to_string(sides.h) + " (" +
                                std::to_string(bytes.size()) + " bytes, not " +
                                std::to_string(size) + ")\n";
        } else {
            // Only "same:" is left, as the parser let no other expectation through; the five
            // characters of the prefix are skipped.
            const std::string other = wanted.substr(5);
            if (bytes != ReadAll(Path(other)))
                *differences += file.first + ".bmp differs from " + other + ".bmp\n";
        }
    }
    // Catches leftovers such as temporary files. The directory must therefore hold nothing else
    // when the row begins.
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
        const std::string name = entry.path().filename().string();
        if (named.count(name) == 0)
            *differences += "unexpected file " + name + " left\n";
    }
}

std::string RowPlayer::Play(const SequenceRow& row)
{
    std::string differences;
    for (const std::string& step : row.steps) {
        const size_t equals = step.find('=');
        const std::string key = step.substr(0, equals), value = step.substr(equals + 1);
        if (IsSetupKey(key)) {
            // A setting that fails is noted and the row goes on, so one run can report several
            // differences.
            if (!Setup(key, value))
                differences += "cannot carry out " + step + "\n";
            continue;
        }
        // The parser has already accepted this value, so the preset is always replaced for rows
        // that come from the table.
        OSErr expected = noErr;
        ParseResult(value, &expected);
        Call(key, expected, &differences);
    }
    // Looked at after the last step, since buffers may rightly stay live from one call to the
    // next.
    if (buffers_.LiveBuffers() != 0 || buffers_.LockedBuffers() != 0)
        differences += std::to_string(buffers_.LiveBuffers()) + " buffer(s) live and " +
                       std::to_string(buffers_.LockedBuffers()) + " locked at the end\n";
    CheckFiles(row, &differences);
    return differences;
}

} // namespace

// Stops at the first bad line and describes it in the error text. Rows before it have already been
// appended, so the list is only complete when the answer is true.
bool ParseSequenceTable(const std::string& text, std::vector<SequenceRow>* rows,
                        std::string* error)
{
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and comments count too, so that the number in a message is the line's place
        // in the table.
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        std::vector<std::string> columns;
        std::istringstream cells(trimmed);
        // A bar at the very end yields no further cell, so "a | b |" has only two columns. A row
        // that expects no files writes "-" in the third.
        for (std::string cell; std::getline(cells, cell, '|');)
            columns.push_back(Trim(cell));
        SequenceRow row;
        row.line = number;
        if (columns.size() == 3) {
            row.name = columns[0];
            row.steps = Words(columns[1]);
            for (const std::string& file : Words(columns[2] == "-" ? "" : columns[2])) {
                const size_t equals = file.find('=');
                if (equals == std::string::npos ||
                    !FileExpectationIsKnown(file.substr(equals + 1))) {
                    *error = "line " + std::to_string(number) + ": bad file " + file;
                    return false;
                }
                row.files.emplace_back(file.substr(0, equals), file.substr(equals + 1));
            }
        }
        // Catches a wrong number of columns as well as an empty name or step list among three.
        if (columns.size() != 3 || row.name.empty() || row.steps.empty()) {
            *error = "line " + std::to_string(number) + ": not name | steps | files";
            return false;
        }
        for (const std::string& step : row.steps)
            if (!StepIsKnown(step)) {
                *error = "line " + std::to_string(number) + ": unknown step " + step;
                return false;
            }
        rows->push_back(row);
    }
    return true;
}

bool ReadSequenceFile(const std::string& path, std::vector<SequenceRow>* rows, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    // An empty file puts the text stream in a failed state, but its string is still empty, and
    // parsing that succeeds with no rows.
    text << in.rdbuf();
    return ParseSequenceTable(text.str(), rows, error);
}

std::string PlaySequenceRow(const SequenceRow& row, const SequenceHost& host,
                            const std::string& directory)
{
    // A new player for each row, so records, callbacks and buffers do not carry over. Files in the
    // directory would, so the caller has to provide an empty one.
    RowPlayer player(host, directory);
    return player.Play(row);
}
