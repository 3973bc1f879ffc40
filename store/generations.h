// The three generations of the account files and the move between them.
//
//   current   QUELM.DAT   QUELM.NDX
//   new       QMtemp.DAT  QMtemp.NDX   (while a rebuild builds it)
//   previous  QUELM.ODT   QUELM.ONX    (the pair before the latest rebuild)
//
// The move never leaves a moment without a complete current pair: the
// previous generation is made as hard links of the current pair, then the new
// data file and the new index are renamed over the current ones. A crash
// between those two renames leaves QMtemp.NDX without QMtemp.DAT, the new
// data file beside the old index; CompleteHalfFinishedMove puts the new index
// in place. Every open of the pair (account_pair.h) calls it first, under
// the flag file.
#pragma once

#include <string>

#include "platform/platform.h"

namespace quelm {

// True when the data directory data_path (a plain prefix of the file names,
// as the "QuelmData" setting gives it) holds a move that stopped between its
// two renames, recognised precisely: QMtemp.NDX is present and QMtemp.DAT is
// not, QUELM.NDX is still the same file as QUELM.ONX (or gone to that name,
// where the move renames instead of linking), and QUELM.DAT is not the same
// file as QUELM.ODT. A lone QMtemp.NDX that does not fit is stale: no
// program renames it over the live index.
bool IsHalfFinishedMove(Platform& os, const std::string& data_path);

// Finishes such a move: QMtemp.NDX replaces QUELM.NDX and the directory is
// committed. Nothing happens otherwise. A failed rename ends the program as
// an input/output failure (a message on standard error naming the file, the
// error number as exit code). Called under the flag file.
void CompleteHalfFinishedMove(Platform& os, const std::string& data_path);

// The new pair new_data, new_index gets the owner, group and mode of the
// current pair in data_path that it is to replace, file by file; without a
// current file the new one keeps what the umask gave it. Done before the new
// pair is written, so its commit covers them. A change the system refuses
// leaves the new file as it is: a sysop without the right to give it the
// files' owner could not serve the doors with them either.
void KeepOwnerOfCurrentPair(Platform& os, const std::string& data_path, const std::string& new_data,
                            const std::string& new_index);

// Moves the generations one place after a rebuild whose new pair is complete
// and committed: deletes the previous generation, makes the current pair the
// previous one and the new pair the current one, then commits the directory.
// Where the file system has no hard links the current pair is renamed to the
// previous names instead. Returns 0, or the error number of the step that
// failed with *failed_file naming the file of that step; the generations are
// then as far as moved, and a current pair is complete unless the fallback
// renames were in use.
int MoveGenerations(Platform& os, const std::string& data_path, std::string* failed_file);

// MoveGenerations with other names for the kept pair: `qmtool repair` keeps
// the damaged pair as QUELM.BDT and QUELM.BNX and leaves the previous
// generation alone. A current file that does not exist is not kept.
int ReplaceCurrentPair(Platform& os, const std::string& data_path, const char* kept_data,
                       const char* kept_index, std::string* failed_file);

}  // namespace quelm
