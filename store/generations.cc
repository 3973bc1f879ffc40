#include "store/generations.h"

#include <cerrno>

#include "common/exit.h"
#include "common/helpers.h"
#include "store/bank_files.h"

namespace quelm {
namespace {

// The names the move renames under; the file system ignores their case, so
// they are the files the rebuild created as QMtemp.DAT and QMtemp.NDX.
constexpr const char* kMovedTempData = "QMTEMP.DAT";
constexpr const char* kMovedTempIndex = "QMTEMP.NDX";

// Error numbers that mean the file system cannot give a file a second name.
bool NoHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS ||
         error == EMLINK;
}

bool SameEntry(const FileInfo& a, const FileInfo& b) { return a.device == b.device && a.inode == b.inode; }

int Fail(int error, const std::string& file, std::string* failed_file) {
  if (failed_file) *failed_file = file;
  return error;
}

// current becomes previous: a second name where the file system allows it,
// so the current name stays complete; else the plain rename.
int KeepAsPrevious(Platform& os, const std::string& current, const std::string& previous,
                   std::string* failed_file) {
  int error = os.LinkFile(current, previous);
  if (error != 0 && NoHardLinks(error)) error = os.RenameFile(current, previous);
  return error == 0 ? 0 : Fail(error, previous, failed_file);
}

}  // namespace

bool IsHalfFinishedMove(Platform& os, const std::string& data_path) {
  if (!FileExists(os, data_path + kMovedTempIndex) || FileExists(os, data_path + kMovedTempData)) return false;
  FileInfo data, old_data, index, old_index;
  if (os.EntryInfo(data_path + kBankDataName, &data) != 0) return false;
  if (os.EntryInfo(data_path + kBankOldIndexName, &old_index) != 0) return false;
  // The new data file is in place: QUELM.DAT is no longer the previous one.
  if (os.EntryInfo(data_path + kBankOldDataName, &old_data) == 0 && SameEntry(data, old_data)) return false;
  // The index still is the previous one (its second name), or, where the
  // move renamed instead of linking, it has gone to the previous name.
  const int index_error = os.EntryInfo(data_path + kBankIndexName, &index);
  if (index_error == ENOENT) return true;
  return index_error == 0 && SameEntry(index, old_index);
}

void CompleteHalfFinishedMove(Platform& os, const std::string& data_path) {
  if (!IsHalfFinishedMove(os, data_path)) return;
  const std::string temp_index = data_path + kMovedTempIndex;
  const std::string index = data_path + kBankIndexName;
  int error = os.RenameFile(temp_index, index);
  if (error != 0) FailInputOutput(os, temp_index, error);
  error = os.SyncDirectoryOf(index);
  if (error != 0) FailInputOutput(os, data_path, error);
}

void KeepOwnerOfCurrentPair(Platform& os, const std::string& data_path, const std::string& new_data,
                            const std::string& new_index) {
  os.CopyOwnerAndMode(data_path + kBankDataName, new_data);
  os.CopyOwnerAndMode(data_path + kBankIndexName, new_index);
}

int MoveGenerations(Platform& os, const std::string& data_path, std::string* failed_file) {
  return ReplaceCurrentPair(os, data_path, kBankOldDataName, kBankOldIndexName, failed_file);
}

int ReplaceCurrentPair(Platform& os, const std::string& data_path, const char* kept_data,
                       const char* kept_index, std::string* failed_file) {
  const std::string data = data_path + kBankDataName;
  const std::string index = data_path + kBankIndexName;
  const std::string old_data = data_path + kept_data;
  const std::string old_index = data_path + kept_index;
  int error = 0;

  if (FileExists(os, old_data) && (error = os.DeleteFile(old_data)) != 0)
    return Fail(error, old_data, failed_file);
  if (FileExists(os, old_index) && (error = os.DeleteFile(old_index)) != 0)
    return Fail(error, old_index, failed_file);
  // A current file that is not there (an index lost, for a repair) has
  // nothing to keep.
  if (FileExists(os, data) && (error = KeepAsPrevious(os, data, old_data, failed_file)) != 0) return error;
  if (FileExists(os, index) && (error = KeepAsPrevious(os, index, old_index, failed_file)) != 0) return error;
  // From here until the next rename the new data file stands beside the old
  // index: CompleteHalfFinishedMove knows this state by QMtemp.NDX alone.
  if ((error = os.RenameFile(data_path + kMovedTempData, data)) != 0)
    return Fail(error, data_path + kMovedTempData, failed_file);
  if ((error = os.RenameFile(data_path + kMovedTempIndex, index)) != 0)
    return Fail(error, data_path + kMovedTempIndex, failed_file);
  if ((error = os.SyncDirectoryOf(data)) != 0) return Fail(error, data_path, failed_file);
  return 0;
}

}  // namespace quelm
