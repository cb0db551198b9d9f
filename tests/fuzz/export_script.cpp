/*
 * Plays a script of bytes against an export module and returns each broken promise as a line of
 * text. PlayExportScript builds a ScriptHost, which splits the bytes into a header and pixels and
 * sets up the records, callbacks and refusals from the header. Play then makes the globals,
 * damages their options, runs eight scripted steps and ends with a Finish. Its module calls all go
 * through Call, which checks the result code and the buffers still live. The abort callback finds
 * its host through the static current_, so only one ScriptHost may be in use at a time.
 */
#include "tests/fuzz/export_script.h"

#include <string.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "entry/globals.h"
#include "hosts/common/host_buffers.h"

namespace {

// Reads from the highest byte down, so the result does not depend on the machine's byte order:
// bytes 01 02 and six zeroes give 0x0201, which is 513.
uint64_t Le64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

bool KnownResult(OSErr result)
{
    switch (result) {
    case noErr:
    case writErr:
    case openErr:
    case memFullErr:
    case userCanceledErr:
    case exportBadParameters:
    case exportBadMode: return true;
    default: return false;
    }
}

// The host of one script: its records, buffers and callbacks.
class ScriptHost {
public:
    ScriptHost(const uint8_t* script, size_t size, const SequenceHost& host)
        : host_(host), buffers_(64ull << 20)
    {
        // A script shorter than the header leaves the rest of header_ at the zeroes of its member
        // initializer.
        memcpy(header_, script, size < sizeof header_ ? size : sizeof header_);
        if (size > sizeof header_)
            pixels_.assign(script + sizeof header_, script + size);
        current_ = this;
        // The records are cleared before any field is set, so fields not assigned below start at
        // zero. theRect is one of them: a Continue played before anything sets it asks for no
        // pixels.
        memset(&record_, 0, sizeof record_);
        memset(&about_, 0, sizeof about_);
        rows_ = int16_t((header_[0] & 63) + 1);
        columns_ = int16_t((header_[1] & 63) + 1);
        record_.imageMode = plugInModeRGBColor;
        record_.imageSize = Point16{rows_, columns_};
        record_.depth = 8;
        record_.planes = 3;
        record_.imageHRes = record_.imageVRes = 72 << 16;
        // The same byte serves as the count in Abort, so with a callback in place it is at most
        // 0x7F.
        record_.abortProc = header_[48] >= 0x80 ? nullptr : &Abort;
        record_.progressProc = (header_[49] & 1) ? nullptr : &Progress;
        record_.platformData = &platform_;
        record_.bufferProcs = buffers_.Procs();
        about_.platformData = &platform_;
        // Header byte 32 holds refusal bits 0 to 7, byte 33 bits 8 to 15, and so on; a 5 in byte
        // 32 sets bits 0 and 2.
        buffers_.RefuseBySchedule(Le64(header_ + 32), Le64(header_ + 40));
    }
    ~ScriptHost() { current_ = nullptr; }

    std::string Play(ExportDataSlot* slot, const std::string& outputPath);

private:
    void Call(int16_t selector, void* block, ExportDataSlot* slot, const std::string& savePath,
              OSErr* result, std::string* failures);
    void Deliver();
    void Mischief(uint8_t kind);
    void WriteOptions(ExportDataSlot* slot);

    // The record holds a plain function pointer, so the host is reached through current_. The
    // count runs over the whole script, not one call, and is raised before the comparison, so 0
    // does not match the first call. With 3 in the header, the third call answers 1 and the fourth
    // 0 again.
    static Boolean EXPORT_API_CALL Abort()
    {
        ScriptHost& host = *current_;
        return ++host.abortCalls_ == host.header_[48] ? 1 : 0;
    }
    static void EXPORT_API_CALL Progress(int32_t, int32_t) {}

    static ScriptHost* current_;

    const SequenceHost& host_;
    uint8_t header_[kExportScriptHeaderBytes] = {};
    std::vector<uint8_t> pixels_;
    BudgetedBufferSuite buffers_;
    ExportRecord record_;
    AboutRecord about_;
    PlatformData platform_{};
    int16_t rows_, columns_;
    int abortCalls_ = 0;
    // Mischief sets nullData_, padding_ and shortRows_ and nothing clears them, so they affect
    // every later Deliver of the script.
    bool nullData_ = false;
    int32_t padding_ = 0;
    bool shortRows_ = false;
    // Owns the pixels record_.data points to; the next Deliver frees them.
    std::unique_ptr<uint8_t[]> delivered_;
};

ScriptHost* ScriptHost::current_ = nullptr;

// The pixels the record's area and planes ask for, in a buffer of exactly
// that size.
void ScriptHost::Deliver()
{
    const int64_t rows = record_.theRect.bottom - record_.theRect.top;
    const int64_t columns = record_.theRect.right - record_.theRect.left;
    // Both plane numbers are included: 0 to 2 is three planes.
    const int64_t planes = record_.hiPlane - record_.loPlane + 1;
    const int64_t pixelRow = columns > 0 && planes > 0 ? columns * planes : 0;
    // Five columns of three planes with padding 2 give 17 bytes a row; with short rows and no
    // padding, 14. A one-byte row made short gives 0, and the stride below then falls back to
    // pixelRow.
    record_.rowBytes = int32_t(pixelRow > 0 ? pixelRow + padding_ - (shortRows_ ? 1 : 0) : 0);
    const int64_t stride = record_.rowBytes > 0 ? record_.rowBytes : pixelRow;
    // The last row carries no padding: four rows at stride 17 with 15 bytes of pixels take 3 * 17
    // + 15 = 66 bytes. Adding padding there would hide a read past the last pixel.
    const int64_t bytes = rows > 0 && stride > 0 ? (rows - 1) * stride + pixelRow : 0;
    delivered_.reset(new uint8_t[size_t(bytes > 0 ? bytes : 0)]);
    for (int64_t i = 0; i < bytes; ++i)
        delivered_[size_t(i)] = pixels_.empty() ? 0 : pixels_[size_t(i) % pixels_.size()];
    record_.data = nullData_ ? nullptr : delivered_.get();
}

// What a careless host may do to its record between calls.
void ScriptHost::Mischief(uint8_t kind)
{
    // Play passes five bits. The low three choose the case and the upper two are its operand, so
    // case 6 pads by 1 to 4 bytes and case 7 sets planes to -16 to -13.
    switch (kind & 7) {
    case 0: record_.theRect.bottom = int16_t(record_.theRect.bottom / 2); break;
    case 1: record_.theRect = Rect16{0, 0, 1, 1}; break;
    case 2: record_.loPlane = record_.hiPlane = 0; break;
    case 3: shortRows_ = true; break;
    case 4: nullData_ = true; break;
    case 5:
        record_.imageSize = Point16{int16_t(rows_ + 1), int16_t(columns_ + 1)};
        record_.theRect = Rect16{0, 0, int16_t(rows_ + 1), int16_t(columns_ + 1)};
        break;
    case 6: padding_ = 1 + (kind >> 3); break; // padded rows that say so: still sound
    case 7: record_.planes = int16_t(kind >> 3) - 16; break;
    }
}

// A damaged data block: the options record as the script's bytes have it.
void ScriptHost::WriteOptions(ExportDataSlot* slot)
{
    if (*slot == 0)
        return;
    // The slot holds the address of a handle, and the handle the address of the globals, hence two
    // casts.
    auto* handle = reinterpret_cast<GlobalsHandle*>(*slot);
    auto* globals = reinterpret_cast<ExportGlobals*>(handle->globals);
    memcpy(&globals->options, header_ + 2, sizeof globals->options);
}

void ScriptHost::Call(int16_t selector, void* block, ExportDataSlot* slot,
                      const std::string& savePath, OSErr* result, std::string* failures)
{
    // Differs from noErr, so a module that never writes its answer does not pass for a success.
    int16_t answer = 12345;
    host_.withUser(savePath, [&] { host_.call(selector, block, slot, &answer); });
    *result = answer;
    if (!KnownResult(answer))
        *failures += "selector " + std::to_string(selector) + " gave the unknown result " +
                     std::to_string(answer) + "\n";
    // Checked after every call, failed ones included; failures are collected and the script goes
    // on.
    if (buffers_.LiveBuffers() != 0 || buffers_.LockedBuffers() != 0)
        *failures += "selector " + std::to_string(selector) + " returned with " +
                     std::to_string(buffers_.LiveBuffers()) + " buffer(s) live\n";
}

std::string ScriptHost::Play(ExportDataSlot* slot, const std::string& outputPath)
{
    std::string failures;
    OSErr result = noErr;
    // Globals first (any call makes them), then the damaged options.
    Call(exportSelectorPrepare, &record_, slot, "", &result, &failures);
    WriteOptions(slot);

    bool written = false; // a Continue succeeded since the file was made
    // Kept apart from record_.imageSize, which Mischief may change after Start.
    Point16 startedSides{0, 0};
    for (int step = 0; step < 8; ++step) {
        // The low three bits choose the step and the upper five are its operand: 0x0E is step 6
        // with operand 1, the one-pixel area.
        const uint8_t op = header_[50 + step];
        switch (op & 7) {
        case 0: Call(exportSelectorPrepare, &record_, slot, "", &result, &failures); break;
        case 1:
            Call(exportSelectorStart, &record_, slot, outputPath, &result, &failures);
            // A refused Start leaves both values alone, so an earlier file is still checked
            // against its own sides.
            if (result == noErr) {
                startedSides = record_.imageSize;
                written = false;
            }
            break;
        case 2:
            Deliver();
            Call(exportSelectorContinue, &record_, slot, "", &result, &failures);
            written = written || result == noErr;
            break;
        case 3: Call(exportSelectorFinish, &record_, slot, "", &result, &failures); break;
        case 4: Call(exportSelectorAbout, &about_, slot, "", &result, &failures); break;
        // Passes the export record where an About call otherwise gets the about record.
        case 5: Call(exportSelectorAbout, &record_, slot, "", &result, &failures); break;
        case 6: Mischief(uint8_t(op >> 3)); break;
        case 7: {
            // Any selector number, known ones too.  A host that calls
            // Continue hands over the pixels of the area its record names:
            // the module cannot know the size of a buffer whose record lies
            // about it, so a stale buffer from an earlier call is not played.
            const int16_t selector = int16_t((op >> 3) - 16);
            if (selector == exportSelectorContinue)
                Deliver();
            Call(selector, &record_, slot, "", &result, &failures);
            if (selector == exportSelectorContinue)
                written = written || result == noErr;
            break;
        }
        }
    }
    // Finish is always safe, and ends whatever the script left open.
    Call(exportSelectorFinish, &record_, slot, "", &result, &failures);

    if (std::filesystem::exists(outputPath) && host_.heldOpen(outputPath))
        failures += "the output file is still held open\n";
    if (written) {
        // Rows are rounded up to a multiple of four bytes: 5 columns take 8, so 10 rows need 1078
        // + 80 = 1158 bytes.
        const uint32_t rowBytes = (uint32_t(startedSides.h) + 3u) & ~3u;
        const uintmax_t wanted = 1078u + uintmax_t(rowBytes) * uint32_t(startedSides.v);
        // With an error code a missing file becomes a reported failure instead of an exception.
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(outputPath, error);
        if (error || size != wanted)
            failures += "a Continue succeeded but the file holds " +
                        (error ? std::string("nothing") : std::to_string(size)) +
                        " bytes, not one bitmap of " + std::to_string(wanted) + "\n";
    }
    return failures;
}

} // namespace

// Records, counters and mischiefs start afresh with each script; what the slot refers to carries
// over.
std::string PlayExportScript(const uint8_t* bytes, size_t size, const SequenceHost& host,
                             ExportDataSlot* slot, const std::string& outputPath)
{
    ScriptHost script(bytes, size, host);
    return script.Play(slot, outputPath);
}
