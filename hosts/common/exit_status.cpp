/*
 * Turns a module result code into the exit status a host program ends with and into text for
 * people. One constant table holds the known codes, and a single search by code serves both the
 * status and the description, so the two agree on which codes are known. A code without a row ends
 * as kExitUnknownResult. The help text is a separate literal, not built from the table, so a
 * changed status has to be edited there as well.
 */
#include "hosts/common/exit_status.h"

namespace {

struct ResultRow {
    OSErr code;
    const char* name;
    const char* meaning;
    ExitStatus status;
};

// Two codes may share a status, as the exportBad rows do, but a code needs a single row, since the
// search stops at the first match. Usage errors, unreadable input and an invalid module have no
// row, because no result code listed here stands for them.
const ResultRow kResults[] = {
    {noErr, "noErr", "success", kExitOk},
    {userCanceledErr, "userCanceledErr", "the export was cancelled", kExitCancelled},
    {memFullErr, "memFullErr", "out of memory", kExitOutOfMemory},
    {writErr, "writErr", "writing the output file failed", kExitWriteError},
    {openErr, "openErr", "the output file cannot be replaced, created or opened", kExitOpenError},
    {exportBadParameters, "exportBadParameters", "the module refused the call's parameters",
     kExitBadModeOrParameters},
    {exportBadMode, "exportBadMode", "the module does not take the document's image mode",
     kExitBadModeOrParameters},
};

const ResultRow* FindResult(OSErr code)
{
    for (const ResultRow& row : kResults)
        if (row.code == code)
            return &row;
    return nullptr;
}

} // namespace

ExitStatus ExitStatusOfResult(OSErr result)
{
    const ResultRow* row = FindResult(result);
    return row != nullptr ? row->status : kExitUnknownResult;
}

std::string DescribeResult(OSErr result)
{
    const ResultRow* row = FindResult(result);
    if (row == nullptr)
        return "result code " + std::to_string(result) + ", which this host does not know";
    return std::string(row->name) + " (" + std::to_string(row->code) + "): " + row->meaning;
}

std::string ExitStatusTable()
{
    // The numbers repeat the ExitStatus enumerators by hand and must stay equal to them.
    return "  0  the bitmap was written\n"
           "  1  the module gave a result code this host does not know, or misbehaved\n"
           "  2  usage: a bad option or argument\n"
           "  3  the input file is missing, empty, damaged, of an unsupported format,\n"
           "     or larger than 32767 pixels on a side\n"
           "  4  cancelled (Ctrl-C, SIGTERM), or the output was refused: its directory\n"
           "     does not exist, it is read-only, it is not a BMP, it is the input, or\n"
           "     it exists and was not to be replaced\n"
           "  5  out of memory: the export needs more than --memory allows\n"
           "  6  write error: the output could not be written completely (disk full,\n"
           "     file size limit)\n"
           "  7  the output file could not be replaced, created or opened (for example\n"
           "     because another program holds it open for writing)\n"
           "  8  the module refused the document's mode or the call's parameters\n"
           "  9  the module file is missing or is not a valid export module\n";
}
