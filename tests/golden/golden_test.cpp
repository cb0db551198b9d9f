// The golden exports: whole exports through the entry point, with the
// options record set directly, whose BMPs must keep the md5 recorded in the
// golden table.  Any changed byte of any case fails, naming the case.
//
// The table (golden_outputs.txt) has three kinds of line:
//   set NAME TOKEN...      an option set: the hosts' dialog flags
//                          ("--colors=16", "--shading=high") and record
//                          fields no control sets ("paletteOrder=0",
//                          "standardLab=1", "darkLinearInverse=0",
//                          "shading=3")
//   input NAME MD5         an input image, NAME.ppm in the inputs directory
//   export INPUT SET MD5   one golden export
// With GOLDEN_RECORD_TO=FILE in the environment the program compares
// nothing: it writes the table to FILE with the md5s it computed.
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/export_protocol.h"
#include "hosts/common/option_flags.h"
#include "tests/support/fake_host.h"
#include "tests/support/md5.h"
#include "tests/support/save_dialog.h"

#ifndef GOLDEN_TABLE
#error "GOLDEN_TABLE must name the golden table"
#endif
#ifndef GOLDEN_INPUTS
#error "GOLDEN_INPUTS must name the directory of the input images"
#endif

namespace {

static_assert(sizeof(OptionsRecord) == 15 * sizeof(int16_t), "fifteen 16-bit fields");

struct GoldenCase {
    std::string input, set, md5;
    size_t line = 0; // in the table, from 1
    std::string Name() const { return input + "/" + set; }
};

void PrintTo(const GoldenCase& c, std::ostream* out)
{
    *out << c.Name();
}

struct GoldenTable {
    std::vector<std::string> lines;
    std::map<std::string, std::vector<std::string>> sets;
    std::map<std::string, std::string> inputs; // name: md5
    std::vector<GoldenCase> cases;
    std::string error;
};

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

GoldenTable ReadTable()
{
    GoldenTable table;
    std::ifstream in(GOLDEN_TABLE);
    if (!in) {
        table.error = std::string("cannot read ") + GOLDEN_TABLE;
        return table;
    }
    for (std::string line; std::getline(in, line);) {
        table.lines.push_back(line);
        const std::vector<std::string> words = Words(line.substr(0, line.find('#')));
        const std::string where = "line " + std::to_string(table.lines.size()) + ": ";
        if (words.empty())
            continue;
        if (words[0] == "set" && words.size() >= 2 && !table.sets.count(words[1])) {
            table.sets[words[1]] = std::vector<std::string>(words.begin() + 2, words.end());
        } else if (words[0] == "input" && words.size() == 3) {
            table.inputs[words[1]] = words[2];
        } else if (words[0] == "export" && words.size() == 4 && table.inputs.count(words[1]) &&
                   table.sets.count(words[2])) {
            table.cases.push_back(GoldenCase{words[1], words[2], words[3], table.lines.size()});
        } else {
            table.error +=
                where + "not a set, input or export line of known names: " + line + "\n";
        }
    }
    return table;
}

const GoldenTable& Table()
{
    static const GoldenTable table = ReadTable();
    return table;
}

// What GOLDEN_RECORD_TO collects: the md5 of each export, by its table
// line, and of each input, by its name.
struct Recording {
    std::map<size_t, std::string> exports;
    std::map<std::string, std::string> inputs;
};

Recording& Recorded()
{
    static Recording recorded;
    return recorded;
}

const char* RecordPath()
{
    const char* path = getenv("GOLDEN_RECORD_TO");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

// The option set's record: the defaults (which a fresh module holds, and
// --defaults sets again), then the flags as the dialog takes them, then the record fields no control sets.  A flag's value must lie in
// the range the dialog offers at that point, so that a host carrying the
// same flags out in the dialog's controls ends with the same record.
bool OptionsOfSet(const std::vector<std::string>& tokens, OptionsRecord* options,
                  std::string* error)
{
    SetDefaultOptions(options);
    int16_t* fields = reinterpret_cast<int16_t*>(options);
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, int>> recordFields;
    for (const std::string& token : tokens) {
        const size_t equals = token.find('=');
        if (token.compare(0, 2, "--") == 0)
            flags.push_back(token);
        else if (equals != std::string::npos)
            recordFields.emplace_back(token.substr(0, equals), atoi(token.c_str() + equals + 1));
        else
            *error += "not a flag or a record field: " + token + "; ";
    }
    DialogRequests requests;
    CLI::App parser;
    AddDialogFlags(parser, &requests, "Options dialog");
    std::reverse(flags.begin(), flags.end()); // the parser takes them from the back
    try {
        parser.parse(flags);
    } catch (const CLI::ParseError& refused) {
        *error += UsageErrorText(refused) + "; ";
    }
    const std::vector<OptionField>& table = OptionFieldTable();
    const std::vector<const char*>& names = RecordFieldNames();
    auto fieldOf = [&](const std::string& name) -> int16_t* {
        for (size_t k = 0; k < names.size(); ++k)
            if (name == names[k])
                return &fields[k];
        return nullptr;
    };
    for (size_t row = 0; row < table.size(); ++row) {
        if (!requests.values[row])
            continue;
        const OptionField& field = table[row];
        const int value = int(lround(ScaledNumber(*requests.values[row], field.decimals)));
        int minimum = field.minimum, maximum = field.maximum;
        if (field.followsRow >= 0) {
            const int bound = *fieldOf(table[size_t(field.followsRow)].name);
            (field.followsAsMaximum ? maximum : minimum) = bound;
        }
        if (value < minimum || value > maximum)
            *error += std::string(field.flag) + " " + *requests.values[row] +
                      " is outside the dialog's range " +
                      ValueRangeText(minimum, maximum, field.decimals) + "; ";
        *fieldOf(field.name) = int16_t(value);
        if (std::string(field.name) == "inputGamma") // the dialog moves the display gamma too
            *fieldOf("displayGamma") = int16_t(value);
    }
    // A threshold typed past its set point moves the set point along in the
    // dialog; such a set must type the set point too.
    if (options->darkSetPoint > options->lumaLow || options->lightSetPoint < options->lumaHigh)
        *error += "a set point lies beyond its threshold, where the dialog would move it; ";
    uint16_t bits = uint16_t(options->optionFlags);
    auto setBits = [&bits](int shift, int width, int value) {
        const uint16_t mask = uint16_t(((1 << width) - 1) << shift);
        bits = uint16_t((bits & ~mask) | ((value << shift) & mask));
    };
    if (requests.shading >= 0)
        setBits(0, 2, requests.shading);
    if (requests.colorCompensation >= 0)
        setBits(4, 1, requests.colorCompensation);
    if (requests.advanced)
        setBits(7, 1, 1);
    for (const auto& field : recordFields) {
        const struct {
            const char* name;
            int shift, width;
        } kBits[] = {{"shading", 0, 2},
                     {"paletteOrder", 2, 2},
                     {"standardLab", 5, 1},
                     {"darkLinearInverse", 6, 1}};
        bool known = false;
        for (const auto& bit : kBits)
            if (field.first == bit.name) {
                setBits(bit.shift, bit.width, field.second);
                known = true;
            }
        if (!known)
            *error += "no such record field: " + field.first + "; ";
    }
    options->optionFlags = int16_t(bits);
    return error->empty();
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // interleaved, rows from the top
    std::string md5;             // of the whole file
    std::string error;
};

// A binary PPM as make_golden_inputs.py writes it: "P6\nW H\n255\n" and the
// samples.
Image ReadPpm(const std::string& path)
{
    Image image;
    const std::vector<unsigned char> bytes = ReadFileBytes(path);
    if (bytes.empty()) {
        image.error = "cannot read " + path + " (the golden_inputs test writes it)";
        return image;
    }
    image.md5 = Md5Hex(bytes.data(), bytes.size());
    const std::string text(bytes.begin(), bytes.end());
    int maximum = 0, consumed = 0;
    if (sscanf(text.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maximum, &consumed) !=
            3 ||
        maximum != 255 || image.width < 1 || image.height < 1 ||
        bytes.size() != size_t(consumed) + 1 + size_t(image.width) * size_t(image.height) * 3) {
        image.error = path + " is not a PPM as the golden inputs are written";
        return image;
    }
    image.pixels.assign(bytes.begin() + consumed + 1, bytes.end());
    return image;
}

const Image& InputImage(const std::string& name)
{
    static std::map<std::string, std::unique_ptr<Image>> images;
    std::unique_ptr<Image>& image = images[name];
    if (!image)
        image.reset(new Image(ReadPpm(std::string(GOLDEN_INPUTS) + "/" + name + ".ppm")));
    return *image;
}

int16_t Call(int16_t selector, ExportRecord* record, ExportDataSlot* slot)
{
    int16_t result = 12345;
    ENTRYPOINT(selector, record, slot, &result);
    return result;
}

// One export as a host runs it; the options are put into the module's
// globals before Start, whose options dialog is left with OK as it stands.
std::vector<unsigned char> ExportBmp(const Image& image, const OptionsRecord& options)
{
    FakeHost host;
    host.SetImage(int16_t(image.height), int16_t(image.width));
    host.record.rowBytes = 3 * image.width;
    TempDirectory directory;
    const std::string path = directory.Path("golden.bmp");
    SaveDialogAnswerer saveDialog({path});
    ExportDataSlot slot = 0;
    EXPECT_EQ(Call(exportSelectorPrepare, &host.record, &slot), noErr);
    if (slot == 0)
        return {};
    ExportGlobals& globals =
        *reinterpret_cast<ExportGlobals*>(reinterpret_cast<GlobalsHandle*>(slot)->globals);
    globals.options = options;
    const OSErr started = Call(exportSelectorStart, &host.record, &slot);
    EXPECT_EQ(started, noErr) << "Start";
    if (started != noErr)
        return {};
    EXPECT_EQ(memcmp(&globals.options, &options, sizeof options), 0)
        << "the options dialog, left with OK, changed the options";
    int continueCalls = 0;
    host.record.data = const_cast<uint8_t*>(image.pixels.data());
    while (host.record.theRect.bottom > host.record.theRect.top && continueCalls < 4) {
        ++continueCalls;
        EXPECT_EQ(Call(exportSelectorContinue, &host.record, &slot), noErr) << "Continue";
    }
    EXPECT_EQ(continueCalls, 1);
    host.record.data = nullptr;
    EXPECT_EQ(Call(exportSelectorFinish, &host.record, &slot), noErr) << "Finish";
    return ReadFileBytes(path);
}

TEST(Md5, GivesTheDigestsOfTheStandardsExamples)
{
    const std::string million(1000000, 'a');
    EXPECT_EQ(Md5Hex("", 0), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
    const std::string digits =
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    EXPECT_EQ(Md5Hex(digits.data(), digits.size()), "57edf4a22be3c955ac49da2e2107b67a");
    EXPECT_EQ(Md5Hex(digits.data(), 56), "49f193adce178490e34d1b3a4ec0064c");
    EXPECT_EQ(Md5Hex(million.data(), million.size()), "7707d6ae4e027c70eea2a935c2296f21");
}

class GoldenExport : public ::testing::TestWithParam<GoldenCase> {};

TEST(GoldenTableFile, IsWhole)
{
    ASSERT_EQ(Table().error, "");
    EXPECT_GT(Table().cases.size(), 0u);
    // Every option set is valid and used.
    for (const auto& set : Table().sets) {
        OptionsRecord options;
        std::string error;
        EXPECT_TRUE(OptionsOfSet(set.second, &options, &error)) << set.first << ": " << error;
        bool used = false;
        for (const GoldenCase& c : Table().cases)
            used = used || c.set == set.first;
        EXPECT_TRUE(used) << "set " << set.first << " is used by no export";
    }
}

TEST_P(GoldenExport, KeepsItsBytes)
{
    const GoldenCase& c = GetParam();
    SCOPED_TRACE("golden case " + c.Name() + " (table line " + std::to_string(c.line) + ")");
    const Image& image = InputImage(c.input);
    ASSERT_EQ(image.error, "");
    if (RecordPath() != nullptr)
        Recorded().inputs[c.input] = image.md5;
    else
        ASSERT_EQ(image.md5, Table().inputs.at(c.input))
            << "input " << c.input << " is not the image the golden outputs were recorded from "
            << "(a changed generator or photo decoder, not a change of the module)";
    OptionsRecord options;
    std::string error;
    ASSERT_TRUE(OptionsOfSet(Table().sets.at(c.set), &options, &error)) << error;

    const std::vector<unsigned char> bmp = ExportBmp(image, options);
    ASSERT_EQ(bmp.size(), 1078 + size_t((image.width + 3) & ~3) * size_t(image.height))
        << "the BMP of " << c.Name();
    const std::string md5 = Md5Hex(bmp.data(), bmp.size());
    if (RecordPath() != nullptr)
        Recorded().exports[c.line] = md5;
    else
        EXPECT_EQ(md5, c.md5) << "the BMP of golden case " << c.Name() << " changed";
}

std::string CaseName(const ::testing::TestParamInfo<GoldenCase>& info)
{
    std::string name = info.param.Name();
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, GoldenExport, ::testing::ValuesIn(Table().cases), CaseName);

// Writes the table again with the md5s computed, for GOLDEN_RECORD_TO.
class RecordingEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        const char* path = RecordPath();
        if (path == nullptr)
            return;
        const Recording& recorded = Recorded();
        std::ofstream out(path);
        for (size_t k = 0; k < Table().lines.size(); ++k) {
            const std::string& line = Table().lines[k];
            std::vector<std::string> words = Words(line);
            const auto exported = recorded.exports.find(k + 1);
            const auto input = words.size() > 1 ? recorded.inputs.find(words[1])
                                                : recorded.inputs.end();
            if (!words.empty() && words[0] == "export" && exported != recorded.exports.end())
                out << "export " << words[1] << " " << words[2] << " " << exported->second << "\n";
            else if (!words.empty() && words[0] == "input" && input != recorded.inputs.end())
                out << "input " << words[1] << " " << input->second << "\n";
            else
                out << line << "\n";
        }
        printf("golden table with the md5s of %zu exports written to %s\n",
               recorded.exports.size(), path);
    }
};

::testing::Environment* const recording =
    ::testing::AddGlobalTestEnvironment(new RecordingEnvironment);

} // namespace
