// The options dialogs and the About box, as a user works them: type and
// leave a box, click, scroll, press Enter or Esc, and read back what the
// controls show and what the options became.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "dialogs/about_box.h"
#include "dialogs/options_dialog.h"
#include "entry/globals.h"
#include "resources/resource_ids.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/support/case_name.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

const char kBasic[] = "Lumbra Color Basic Options";
const char kAdvanced[] = "Lumbra Color Advanced Options";
// These serve both as the button ids the steps click and as the results the dialogs return, so one
// constant names the button and its outcome.
constexpr int kOk = 1, kCancel = 2;

OptionsRecord Defaults()
{
    // Zeroed first, so that whatever SetDefaultOptions leaves alone has a known value when two
    // records are compared.
    OptionsRecord options;
    memset(&options, 0, sizeof options);
    SetDefaultOptions(&options);
    return options;
}

OptionsRecord AdvancedDefaults()
{
    OptionsRecord options = Defaults();
    // The | works in int, so the result is cast back to the 16 bits of the field.
    options.optionFlags = int16_t(options.optionFlags | kAdvancedDialogBit);
    return options;
}

// The host's window: natively any handle the desktop does not hold stands
// for it (its client area comes from the agent's metrics); on Windows the
// dialogs are placed over the desktop.
#if defined(_WIN32)
constexpr intptr_t kHostWindow = 0;
#else
constexpr intptr_t kHostWindow = 0x4857;
#endif

// One row of the table. The number of results decides how often the dialog is opened, and the
// steps have to last through all those openings and end with the last one closed. An empty change
// means the stored options must come out exactly as they went in, which is how the cancelled rows
// are written.
struct Scenario {
    const char* name;
    OptionsRecord before;
    std::vector<Step> steps;
    std::vector<int32_t> results; // one export per entry: what RunOptionsDialog returns
    std::function<void(OptionsRecord&)> change; // from `before` to the stored options
};

// Walks both records as a run of 15 int16_t values starting at inputGamma. This relies on the
// fields lying side by side in the order of kFields; a field added, moved or widened in
// OptionsRecord needs the names and the count changed with it, or failures would be reported under
// the wrong name.
void ExpectSameOptions(const OptionsRecord& actual, const OptionsRecord& expected,
                       const char* name)
{
    static const char* const kFields[] = {
        "inputGamma",    "displayGamma", "emphasis",   "lumaLow",    "blueLow",
        "redLow",        "lumaHigh",     "blueHigh",   "redHigh",    "darkSetPoint",
        "lightSetPoint", "redWeight",    "blueWeight", "colorCount", "optionFlags"};
    const int16_t* a = &actual.inputGamma;
    const int16_t* e = &expected.inputGamma;
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(a[i], e[i]) << name << ": " << kFields[i];
}

// GoogleTest finds this by the argument's type and prints the row's name; otherwise it would dump
// the bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class OptionsDialogScenario : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override
    {
#if defined(_WIN32)
        moduleInstance = GetModuleHandleA(nullptr); // the test program carries the resources
#endif
    }
};

TEST_P(OptionsDialogScenario, Plays)
{
    const Scenario& scenario = GetParam();
    ExportGlobals globals;
    memset(&globals, 0, sizeof globals);
    ExportRecord record;
    memset(&record, 0, sizeof record);
    PlatformData platform{kHostWindow};
    record.platformData = &platform;
    globals.exportRecord = &record;
    globals.options = scenario.before;

    std::vector<int32_t> results;
    // One call stands for one export. All the calls share globals.options, so what the first
    // stores is what the second opens with, and a row can check what a later export sees.
    const ScenarioOutcome outcome = PlayScenario(scenario.steps, [&] {
        for (size_t i = 0; i < scenario.results.size(); ++i)
            results.push_back(RunOptionsDialog(&globals.options, record.platformData));
    });
    for (const std::string& failure : outcome.failures)
        ADD_FAILURE() << scenario.name << ": " << failure;
    // A wrong result here usually means that a step closed the dialog with another button than the
    // row intended.
    EXPECT_EQ(results, scenario.results) << scenario.name;
    OptionsRecord expected = scenario.before;
    // Calling an empty std::function throws, so rows without a change skip this and compare with
    // the options they started from.
    if (scenario.change)
        scenario.change(expected);
    ExpectSameOptions(globals.options, expected, scenario.name);
}

// Takes the record by value and changes only that copy, so a table row can build its starting
// options in place.
OptionsRecord With(OptionsRecord options, const std::function<void(OptionsRecord&)>& change)
{
    change(options);
    return options;
}

// Stored values are scaled integers: gamma and emphasis count hundredths (2.20 is 220, -0.50 is
// -50), the weights count tenths (0.60 is 6), and the rest are whole numbers. The boxes show the
// scaled text while the scroll bars work in the stored units, so an input gamma of "1.00" sits at
// 100 in a range of 75 to 300. A typed value is read and clamped when the focus leaves the box or
// Enter closes the form: "1000" colours become 256, an empty box 2, and " 7abc" 7.
const Scenario kScenarios[] = {
    {"FirstExportOpensTheBasicFormWithTheDefaults",
     Defaults(),
     {ExpectCaption(kBasic), ExpectPlaced(), ExpectText(IDC_COLOR_COUNT_EDIT, "256"),
      ExpectScroll(IDC_COLOR_COUNT_SCROLL, 2, 256, 256), ExpectText(IDC_INPUT_GAMMA_EDIT, "1.00"),
      ExpectScroll(IDC_INPUT_GAMMA_SCROLL, 75, 300, 100), ExpectChecked(IDC_SHADING_LOW, true),
      ExpectChecked(IDC_SHADING_HIGH, false), Click(kOk)},
     {kOk},
     nullptr},
    {"AdvancedThenOkStoresBothFormsAndReopensAdvanced",
     Defaults(),
     {Type(IDC_COLOR_COUNT_EDIT, "64"), Click(IDC_ADVANCED_BUTTON), ExpectCaption(kAdvanced),
      ExpectPlaced(), ExpectText(IDC_COLOR_COUNT_EDIT, "64"), Type(IDC_LUMA_HIGH_EDIT, "250"),
      Leave(), ExpectText(IDC_LIGHT_SET_POINT_EDIT, "250"),
      ExpectScroll(IDC_LIGHT_SET_POINT_SCROLL, 250, 255, 250), Click(kOk),
      // The next export.
      ExpectCaption(kAdvanced), ExpectText(IDC_COLOR_COUNT_EDIT, "64"), Escape()},
     {kOk, kCancel},
     [](OptionsRecord& o) {
         // Typed in the Basic form before the switch, so it has to survive the change of form to
         // be stored by the Advanced form's Ok.
         o.colorCount = 64;
         o.lumaHigh = 250;
         // Never typed: raising the upper luma to 250 lifts the lower limit of this set point, and
         // its default of 247 is carried up with it.
         o.lightSetPoint = 250;
         // The choice of form is stored with Ok, so the second export opens on the Advanced form.
         // In the next row Cancel drops it together with the typed 64, and the second export opens
         // on the Basic form again.
         o.optionFlags = int16_t(o.optionFlags | kAdvancedDialogBit);
     }},
    {"AdvancedThenCancelStoresNothing",
     Defaults(),
     {Type(IDC_COLOR_COUNT_EDIT, "64"), Click(IDC_ADVANCED_BUTTON), ExpectCaption(kAdvanced),
      Click(IDC_BASIC_BUTTON), ExpectCaption(kBasic), ExpectText(IDC_COLOR_COUNT_EDIT, "64"),
      Click(IDC_ADVANCED_BUTTON), Click(kCancel), ExpectCaption(kBasic), Escape()},
     {kCancel, kCancel},
     nullptr},
    {"ColorCountIsClampedIntoItsRange",
     Defaults(),
     {Type(IDC_COLOR_COUNT_EDIT, "1000"), Leave(), ExpectText(IDC_COLOR_COUNT_EDIT, "256"),
      ExpectScroll(IDC_COLOR_COUNT_SCROLL, 2, 256, 256), Type(IDC_COLOR_COUNT_EDIT, ""), Leave(),
      ExpectText(IDC_COLOR_COUNT_EDIT, "2"), ExpectScroll(IDC_COLOR_COUNT_SCROLL, 2, 256, 2),
      Type(IDC_COLOR_COUNT_EDIT, " 7abc"), Leave(), ExpectText(IDC_COLOR_COUNT_EDIT, "7"),
      Scroll(IDC_COLOR_COUNT_SCROLL, kSbPageDown), ExpectText(IDC_COLOR_COUNT_EDIT, "17"),
      Scroll(IDC_COLOR_COUNT_SCROLL, kSbBottom), ExpectText(IDC_COLOR_COUNT_EDIT, "256"),
      Scroll(IDC_COLOR_COUNT_SCROLL, kSbThumbTrack, 37), Click(kOk)},
     {kOk},
     [](OptionsRecord& o) { o.colorCount = 37; }},
    {"EnterKeepsTheValueTypedLast",
     Defaults(),
     {Type(IDC_COLOR_COUNT_EDIT, "1000"), Enter()},
     {kOk},
     [](OptionsRecord& o) { o.colorCount = 256; }},
    {"InputGammaSetsDisplayGammaInTheBasicForm",
     Defaults(),
     {Type(IDC_INPUT_GAMMA_EDIT, "2.2"), Leave(), ExpectText(IDC_INPUT_GAMMA_EDIT, "2.20"),
      Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         // Only the input gamma is typed; the display gamma follows it to the same value.
         o.inputGamma = 220;
         o.displayGamma = 220;
     }},
    {"InputGammaSetsDisplayGammaButNotTheOtherWay",
     AdvancedDefaults(),
     {Type(IDC_INPUT_GAMMA_EDIT, "2.2"), Leave(), ExpectText(IDC_INPUT_GAMMA_EDIT, "2.20"),
      ExpectText(IDC_DISPLAY_GAMMA_EDIT, "2.20"),
      ExpectScroll(IDC_DISPLAY_GAMMA_SCROLL, 75, 300, 220),
      Scroll(IDC_DISPLAY_GAMMA_SCROLL, kSbLineUp), ExpectText(IDC_DISPLAY_GAMMA_EDIT, "2.19"),
      ExpectText(IDC_INPUT_GAMMA_EDIT, "2.20"), Scroll(IDC_INPUT_GAMMA_SCROLL, kSbLineDown),
      ExpectText(IDC_DISPLAY_GAMMA_EDIT, "2.21"), Type(IDC_DISPLAY_GAMMA_EDIT, "9"), Leave(),
      ExpectText(IDC_DISPLAY_GAMMA_EDIT, "3.00"), ExpectText(IDC_INPUT_GAMMA_EDIT, "2.21"),
      Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         // The input gamma drives the display gamma, not the reverse. Typing 2.2 sets both to 220;
         // one line up on the display bar gives 219 and leaves the input at 220; one line down on
         // the input bar gives 221 and overwrites the display with 221. The "9" typed last is
         // clamped to 300 and the input stays at 221.
         o.inputGamma = 221;
         o.displayGamma = 300;
     }},
    {"TypedLowerLumaBoundsTheDarkSetPoint",
     AdvancedDefaults(),
     {Type(IDC_LUMA_LOW_EDIT, "5"), Leave(), ExpectText(IDC_DARK_SET_POINT_EDIT, "5"),
      ExpectScroll(IDC_DARK_SET_POINT_SCROLL, 0, 5, 5), Type(IDC_LUMA_LOW_EDIT, "30"), Leave(),
      ExpectText(IDC_DARK_SET_POINT_EDIT, "5"), ExpectScroll(IDC_DARK_SET_POINT_SCROLL, 0, 30, 5),
      Type(IDC_DARK_SET_POINT_EDIT, "40"), Leave(), ExpectText(IDC_DARK_SET_POINT_EDIT, "30"),
      Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         // The lower luma is the upper limit of the dark set point. At 5 it pulls the default 8
         // down to 5; at 30 it widens the range but leaves the value at 5; the typed 40 is then
         // clamped to 30.
         o.lumaLow = 30;
         o.darkSetPoint = 30;
     }},
    {"DraggingTheLowerLumaThumbCarriesTheDarkSetPoint",
     With(AdvancedDefaults(),
          [](OptionsRecord& o) {
              // Starting with the set point right at its limit means that any lowering of the luma
              // has to move it.
              o.lumaLow = 8;
              o.darkSetPoint = 8;
          }),
     {Scroll(IDC_LUMA_LOW_SCROLL, kSbThumbTrack, 5), ExpectText(IDC_LUMA_LOW_EDIT, "5"),
      ExpectText(IDC_DARK_SET_POINT_EDIT, "5"), ExpectScroll(IDC_DARK_SET_POINT_SCROLL, 0, 5, 5),
      Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         // Dragging to 5 only pulls the set point down to the new limit, unlike the arrow and page
         // rows below, where it moves a step further.
         o.lumaLow = 5;
         o.darkSetPoint = 5;
     }},
    {"TheLeftArrowIsReplayedOnTheDarkSetPoint",
     With(AdvancedDefaults(),
          [](OptionsRecord& o) {
              o.lumaLow = 8;
              o.darkSetPoint = 8;
          }),
     {Scroll(IDC_LUMA_LOW_SCROLL, kSbLineUp), ExpectText(IDC_LUMA_LOW_EDIT, "7"),
      ExpectText(IDC_DARK_SET_POINT_EDIT, "6"), ExpectScroll(IDC_DARK_SET_POINT_SCROLL, 0, 7, 6),
      Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         // The arrow takes the luma from 8 to 7, which pulls the set point to 7; the same arrow is
         // then applied to the set point and makes it 6.
         o.lumaLow = 7;
         o.darkSetPoint = 6;
     }},
    {"APageLeftIsReplayedOnTheDarkSetPoint",
     With(AdvancedDefaults(), [](OptionsRecord& o) { o.darkSetPoint = 12; }),
     {Scroll(IDC_LUMA_LOW_SCROLL, kSbPageUp), ExpectText(IDC_LUMA_LOW_EDIT, "6"),
      ExpectText(IDC_DARK_SET_POINT_EDIT, "0"), Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         // A page is 10: the luma goes from 16 to 6 and pulls the set point from 12 to 6. The same
         // page applied to the set point would give -4, which is clamped to 0.
         o.lumaLow = 6;
         o.darkSetPoint = 0;
     }},
    {"UpperLumaBoundsTheLightSetPoint",
     AdvancedDefaults(),
     {Type(IDC_LUMA_HIGH_EDIT, "250"), Leave(), ExpectText(IDC_LIGHT_SET_POINT_EDIT, "250"),
      ExpectScroll(IDC_LIGHT_SET_POINT_SCROLL, 250, 255, 250), Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         o.lumaHigh = 250;
         o.lightSetPoint = 250;
     }},
    {"TheRightArrowIsReplayedOnTheLightSetPoint",
     With(AdvancedDefaults(), [](OptionsRecord& o) { o.lightSetPoint = 240; }),
     {Scroll(IDC_LUMA_HIGH_SCROLL, kSbLineDown), ExpectText(IDC_LUMA_HIGH_EDIT, "241"),
      ExpectText(IDC_LIGHT_SET_POINT_EDIT, "242"), Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         // The mirror of the left arrow: the luma goes from 240 to 241, the set point is lifted to
         // 241, and the repeated arrow makes it 242.
         o.lumaHigh = 241;
         o.lightSetPoint = 242;
     }},
    {"WideningAThresholdLeavesTheSetPoints",
     AdvancedDefaults(),
     {Scroll(IDC_LUMA_LOW_SCROLL, kSbLineDown), ExpectScroll(IDC_DARK_SET_POINT_SCROLL, 0, 17, 8),
      Scroll(IDC_LUMA_HIGH_SCROLL, kSbLineUp),
      ExpectScroll(IDC_LIGHT_SET_POINT_SCROLL, 239, 255, 247),
      Scroll(IDC_DARK_SET_POINT_SCROLL, kSbBottom), ExpectText(IDC_DARK_SET_POINT_EDIT, "17"),
      Scroll(IDC_LUMA_HIGH_SCROLL, kSbEndScroll), ExpectText(IDC_LUMA_HIGH_EDIT, "239"),
      Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         // Moving a threshold outwards changes only the limit: the dark set point stays at 8 under
         // the new limit of 17, and the light one at 247 above 239. The dark one reaches 17 only
         // when its own bar is sent to the bottom. The end-of-scroll code leaves the luma at 239.
         o.lumaLow = 17;
         o.lumaHigh = 239;
         o.darkSetPoint = 17;
     }},
    {"TableRowsReadScrollAndClamp",
     AdvancedDefaults(),
     {Type(IDC_EMPHASIS_EDIT, "-0.55"),
      Leave(),
      ExpectText(IDC_EMPHASIS_EDIT, "-0.55"),
      Scroll(IDC_EMPHASIS_SCROLL, kSbThumbPosition, -50),
      ExpectText(IDC_EMPHASIS_EDIT, "-0.50"),
      ExpectScroll(IDC_EMPHASIS_SCROLL, -100, 100, -50),
      Type(IDC_RED_WEIGHT_EDIT, "0.55"),
      Leave(),
      ExpectText(IDC_RED_WEIGHT_EDIT, "0.60"),
      Type(IDC_BLUE_WEIGHT_EDIT, "-5"),
      Leave(),
      ExpectText(IDC_BLUE_WEIGHT_EDIT, "0.00"),
      Scroll(IDC_BLUE_WEIGHT_SCROLL, kSbBottom),
      ExpectText(IDC_BLUE_WEIGHT_EDIT, "4.00"),
      Type(IDC_BLUE_LOW_EDIT, "0"),
      Leave(),
      ExpectText(IDC_BLUE_LOW_EDIT, "1"),
      Scroll(IDC_BLUE_HIGH_SCROLL, kSbLineDown),
      ExpectText(IDC_BLUE_HIGH_EDIT, "241"),
      Type(IDC_RED_LOW_EDIT, "1e38"),
      Leave(),
      ExpectText(IDC_RED_LOW_EDIT, "1"),
      Scroll(IDC_RED_HIGH_SCROLL, kSbTop),
      ExpectText(IDC_RED_HIGH_EDIT, "224"),
      Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         // The thumb position replaces the -0.55 typed before it, and it is negative, so the sign
         // has to survive the scroll message.
         o.emphasis = -50;
         // The typed 0.55 is 5.5 tenths and is rounded up to 6, which the box then shows as 0.60.
         o.redWeight = 6;
         // The typed -5 is first clamped to 0.00; the bottom of the bar then gives the upper
         // limit, 4.00.
         o.blueWeight = 40;
         // The typed 0 lies below the range and is raised to its lower limit, 1.
         o.blueLow = 1;
         o.blueHigh = 241;
         o.redLow = 1; // "1e38" is read as its leading integer, 1
         // The top code moves a bar to its lower limit, which is 224 here.
         o.redHigh = 224;
     }},
    {"ShadingRadioButtonsAndColorCompensation",
     AdvancedDefaults(),
     {ExpectChecked(IDC_COLOR_COMPENSATION, true), Click(IDC_SHADING_HIGH),
      ExpectChecked(IDC_SHADING_HIGH, true), ExpectChecked(IDC_SHADING_LOW, false),
      Click(IDC_SHADING_MEDIUM), ExpectChecked(IDC_SHADING_HIGH, false),
      Click(IDC_COLOR_COMPENSATION), ExpectChecked(IDC_COLOR_COMPENSATION, false), Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         // The shading choice is a field of its own inside the flags, so it is cleared as a whole
         // before medium is set; the other flag bits must come through unchanged. Compensation
         // starts checked, and its single click clears it.
         o.optionFlags =
             int16_t((o.optionFlags & ~(kShadingMask | kColorCompensationBit)) | kShadingMedium);
     }},
    {"DefaultRestoresEverythingAndKeepsTheAdvancedForm",
     With(AdvancedDefaults(),
          [](OptionsRecord& o) {
              // No compensation, high shading, no palette ordering, the
              // Standard pair, no linear dark segment, and bits 8-15 set.
              o.optionFlags =
                  int16_t(0x5A00 | kAdvancedDialogBit | kStandardLabBit | kPaletteOrderMask);
              // Away from its default, so the row can see the Default button put it back to 0.00.
              o.redWeight = 30;
          }),
     {ExpectChecked(IDC_SHADING_HIGH, true), ExpectChecked(IDC_COLOR_COMPENSATION, false),
      Type(IDC_LUMA_LOW_EDIT, "30"), Leave(), Type(IDC_DARK_SET_POINT_EDIT, "25"), Leave(),
      Click(IDC_DEFAULT_BUTTON), ExpectCaption(kAdvanced), ExpectText(IDC_LUMA_LOW_EDIT, "16"),
      ExpectScroll(IDC_DARK_SET_POINT_SCROLL, 0, 16, 8), ExpectText(IDC_DARK_SET_POINT_EDIT, "8"),
      ExpectText(IDC_RED_WEIGHT_EDIT, "0.00"), ExpectChecked(IDC_SHADING_LOW, true),
      ExpectChecked(IDC_SHADING_HIGH, false), ExpectChecked(IDC_COLOR_COMPENSATION, true),
      ExpectScroll(IDC_LIGHT_SET_POINT_SCROLL, 240, 255, 247), Click(kOk)},
     {kOk},
     [](OptionsRecord& o) {
         o = AdvancedDefaults();
         // Default resets the known flags but leaves bits 8-15 as they were, and the form stays
         // Advanced. Assigning the defaults alone would lose 0x5A00, so the flags are built again
         // here.
         o.optionFlags = int16_t(0x5A00 | kDefaultFlags | kAdvancedDialogBit);
     }},
    {"DefaultInTheBasicFormStaysBasic",
     With(Defaults(),
          [](OptionsRecord& o) {
              // Both values differ from their defaults, so the reset shows in the boxes: 12 goes
              // back to 256 and 2.50 to 1.00.
              o.colorCount = 12;
              o.inputGamma = 250;
          }),
     {Click(IDC_DEFAULT_BUTTON), ExpectCaption(kBasic), ExpectText(IDC_COLOR_COUNT_EDIT, "256"),
      ExpectText(IDC_INPUT_GAMMA_EDIT, "1.00"), Click(kOk)},
     {kOk},
     [](OptionsRecord& o) { o = Defaults(); }},
    {"HelpLeavesTheFormAsItIs",
     Defaults(),
     {Type(IDC_COLOR_COUNT_EDIT, "100"), Leave(), Click(IDC_HELP_BUTTON), ExpectCaption(kBasic),
      ExpectText(IDC_COLOR_COUNT_EDIT, "100"), ExpectText(IDC_INPUT_GAMMA_EDIT, "1.00"),
      Click(kOk)},
     {kOk},
     [](OptionsRecord& o) { o.colorCount = 100; }},
};

INSTANTIATE_TEST_SUITE_P(Dialogs, OptionsDialogScenario, ::testing::ValuesIn(kScenarios),
                         NamedCase());

// ---- The About box -----------------------------------------------------------

struct AboutScenario {
    const char* name;
    std::vector<Step> steps;
    // What ShowAboutBox has to return, which is the id of the button that the closing step stands
    // for.
    intptr_t result;
};

void PrintTo(const AboutScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class AboutBoxScenario : public ::testing::TestWithParam<AboutScenario> {};

TEST_P(AboutBoxScenario, Closes)
{
#if defined(_WIN32)
    moduleInstance = GetModuleHandleA(nullptr);
#endif
    const AboutScenario& scenario = GetParam();
    ExportGlobals globals;
    memset(&globals, 0, sizeof globals);
    // The address is valid but the window in it is zero, so the box is opened without a host
    // window.
    PlatformData platform{0};
    AboutRecord about;
    memset(&about, 0, sizeof about);
    about.platformData = &platform;
    globals.exportRecord = &about;
    // Zero is neither kOk nor kCancel, so a box that never ran cannot pass by accident.
    intptr_t result = 0;
    const ScenarioOutcome outcome =
        PlayScenario(scenario.steps, [&] { result = ShowAboutBox(about.platformData); });
    for (const std::string& failure : outcome.failures)
        ADD_FAILURE() << scenario.name << ": " << failure;
    EXPECT_EQ(result, scenario.result);
}

// The last click lands on the version text and must not close the box. If it did, the closing step
// would be left over and reported as not played.
const std::vector<Step> kAboutLooks = {
    ExpectText(IDC_ABOUT_VERSION, "Version " PROJECT_VERSION_TEXT), ExpectPlaced(),
    Click(IDC_ABOUT_VERSION)};

// Copies the shared looks and adds one closing step, so the three cases differ only in how the box
// is closed.
std::vector<Step> LooksThen(Step closing)
{
    std::vector<Step> steps = kAboutLooks;
    steps.push_back(closing);
    return steps;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, AboutBoxScenario,
                         ::testing::Values(AboutScenario{"Ok", LooksThen(Click(kOk)), kOk},
                                           AboutScenario{"Enter", LooksThen(Enter()), kOk},
                                           AboutScenario{"Escape", LooksThen(Escape()), kCancel}),
                         NamedCase());

} // namespace

#if !defined(_WIN32)
namespace {

// Natively the help request itself can be seen: the help file beside the
// module file, forced open, owned by the form.
TEST(OptionsDialogHelp, AsksForTheHelpFileBesideTheModule)
{
    // Natively the module handle is the path of the module file, so pointing it at this array
    // decides where the help file is looked for.
    char modulePath[] = "/opt/lumbra/LumbraColor.8BE";
    ModuleHandle saved = moduleInstance;
    moduleInstance = modulePath;
    ExportGlobals globals;
    memset(&globals, 0, sizeof globals);
    ExportRecord record;
    memset(&record, 0, sizeof record);
    globals.exportRecord = &record; // no platform data: the forms have no owner
    SetDefaultOptions(&globals.options);
    // Help is asked for once on each form, and Cancel on the Advanced form ends the run.
    const ScenarioOutcome outcome =
        PlayScenario({Click(IDC_HELP_BUTTON), Click(IDC_ADVANCED_BUTTON), Click(IDC_HELP_BUTTON),
                      Click(kCancel)},
                     [&] { RunOptionsDialog(&globals.options, record.platformData); });
    // Put back before the checks, because a failing ASSERT leaves the function at once and the
    // global would go on pointing at this function's array.
    moduleInstance = saved;
    EXPECT_TRUE(outcome.failures.empty());
    // An ASSERT, since with no requests at all the loop below would check nothing and pass.
    ASSERT_EQ(outcome.helpRequests.size(), 2u);
    for (const HelpRequest& request : outcome.helpRequests) {
        // The folder is the module's, while the file name differs from the module's in case as
        // well as in extension.
        EXPECT_EQ(request.path, "/opt/lumbra/lumbracolor.hlp");
        EXPECT_EQ(request.command, kHelpForceFile);
        EXPECT_EQ(request.data, 0u);
    }
}

} // namespace
#endif
