// Call sequences a hostile host plays on the module: one row of a table per
// sequence, each naming the calls in order with the result each must give,
// the changes the host makes to its records between them, and the files the
// sequence must leave.  Every row must also end with no host buffer live or
// locked and no file held open.  The same table is played by the native
// sequence runner and by the Windows test host.
//
// A row is one line:   name | steps | files
//
// Steps, in order, separated by spaces:
//   calls      prepare=R  start:X=R (the Save dialog answered with X.bmp)
//              continue=R  finish=R  about=R (an About block)
//              about-record=R (About handed the export record)
//              selector:N=R  null:SELECTOR=R (no parameter block)
//   the image  size=ROWSxCOLUMNS  mode=N  planes=N
//   delivery   rect=TOP,LEFT,BOTTOM,RIGHT  lo=N  hi=N  rowbytes=N
//              pad=N (rows N bytes longer than their pixels, rowBytes says so)
//              data=null|host
//   callbacks  abort=null|yes|no  progress=null|host
//   buffers    suite=usable|missing|version1|version3|procs4|noalloc|nolock|
//              nounlock|nofree|nospace  refuse-alloc=N  refuse-lock=N  space=N
//   the record serial=N
//   files      old=X (X.bmp made before the calls, holding an older bitmap's
//              bytes: a file the user chose to replace)
// R is a result code by name (noErr, userCanceledErr, memFullErr, writErr,
// openErr, exportBadParameters, exportBadMode) or number.  Unless the row
// changes them, Continue delivers exactly the area theRect and loPlane..hiPlane
// ask for, in a buffer of exactly that size.
//
// Files, separated by spaces: X=none, X=empty, X=old (the bytes old=X put
// there), X=bmp (a bitmap of exactly the size of the image the Start that
// made it saw), X=same:Y (the same bytes as Y.bmp); "-" when there are none.
// No other file may be left.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/export_session.h"

struct SequenceRow {
    int line = 0;
    std::string name;
    std::vector<std::string> steps;
    std::vector<std::pair<std::string, std::string>> files; // name, expectation
};

// Reads the table; false with the line at fault in `error`.
bool ParseSequenceTable(const std::string& text, std::vector<SequenceRow>* rows,
                        std::string* error);
bool ReadSequenceFile(const std::string& path, std::vector<SequenceRow>* rows, std::string* error);

// What differs between the host programs that play the table.
struct SequenceHost {
    EntryCall call;
    // Runs `call` with a user at the screen who answers a Save dialog with
    // `savePath` (empty: cancels it) and accepts every other dialog as it
    // stands.
    std::function<void(const std::string& savePath, const std::function<void()>& call)> withUser;
    // Whether someone still holds the file at `path` open.
    std::function<bool(const std::string& path)> heldOpen;
};

// Plays `row` with a fresh data slot, its files in `directory` (which must be
// empty).  Returns every way the outcome differs from the row, one line
// each; empty when it matches.
std::string PlaySequenceRow(const SequenceRow& row, const SequenceHost& host,
                            const std::string& directory);
