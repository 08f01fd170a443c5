// Copying a table between two databases for a repair, and the atomic replacement of the
// repaired file.
#include "engine/client/ABSDatabaseRepair.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/client/ABSLocalCursor.h"
#include "engine/client/ABSLocalSession.h"
#include "engine/codec/ABSMemoryStream.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"
#include "platform/File.h"

namespace {

constexpr int64_t kBlobChunkSize = 64 * 1024;

// One record of the source cursor's buffer into the target cursor's buffer: the fields'
// bytes as they are (both tables have the same layout), BLOB values through their streams.
class TRecordCopier {
 public:
  TRecordCopier(TABSLocalCursor& source, TABSLocalCursor& target)
      : FSource(source), FTarget(target), FChunk(size_t(kBlobChunkSize)) {}

  void Copy() {
    const TABSFieldDefs& sourceFields = FSource.TableData()->FieldManager().FieldDefs();
    const TABSFieldDefs& targetFields = FTarget.TableData()->FieldManager().FieldDefs();
    const uint8_t* from = FSource.RecordBuffer;
    uint8_t* to = FTarget.RecordBuffer;
    FTarget.InitRecord(to, false);
    FTarget.BeginInsert();
    for (int32_t i = 0; i < sourceFields.Count(); ++i) {
      if (IsFieldNull(from, i)) continue;
      const TABSFieldDef& sourceField = sourceFields.Items(i);
      const TABSFieldDef& targetField = targetFields.Items(i);
      if (IsBlobBaseType(sourceField.BaseType())) {
        CopyBlob(i);
        continue;
      }
      std::copy_n(from + sourceField.MemoryOffset(), std::min(sourceField.MemorySize(), targetField.MemorySize()),
                  to + targetField.MemoryOffset());
      SetFieldNull(to, i, false);
    }
    CheckEngineResult(FTarget.PostRecord(), FTarget.ResultText());
  }

 private:
  void CopyBlob(int32_t fieldNo) {
    TABSStream& in = FSource.OpenBlob(fieldNo, TABSBlobOpenMode::Read);
    TABSStream& out = FTarget.OpenBlob(fieldNo, TABSBlobOpenMode::Write);
    for (int64_t count = 0; (count = in.Read(FChunk.data(), kBlobChunkSize)) > 0;) out.Write(FChunk.data(), count);
    FSource.CloseBlob(fieldNo);
    FTarget.CloseBlob(fieldNo);
  }

  TABSLocalCursor& FSource;
  TABSLocalCursor& FTarget;
  std::vector<uint8_t> FChunk;
};

bool CopyRecords(TABSLocalSession& source, TABSLocalSession& target, const std::string& tableName,
                 const std::string& targetName, int32_t low, int32_t high,
                 const TABSDatabaseRepair::TProgress& progress) {
  TABSLocalCursor from(source, tableName);
  from.OpenTable();
  TABSRecordBuffer fromBuffer = from.AllocRecordBuffer();
  from.RecordBuffer = fromBuffer.Data();

  TABSLocalCursor to(target, targetName);
  to.FieldDefs.Assign(from.FieldDefs);
  for (int32_t i = 0; i < from.IndexDefs.Count(); ++i) {
    // What a session made for a search goes with the old file.
    if (from.IndexDefs.Items(i).IsTemporary()) continue;
    TABSIndexDef& indexDef = to.IndexDefs.AddNew();
    indexDef.Assign(from.IndexDefs.Items(i));
    indexDef.Version = 0;
  }
  to.ConstraintDefs.Assign(from.ConstraintDefs);
  to.CreateTable();
  to.OpenTable();
  {
    // The auto-increment counters go on from where the old table's stood, also past
    // values whose records were deleted, so that no value is given out twice.
    TABSMemoryStream counters;
    auto fromLock = from.TableData()->LockGuard();
    from.TableData()->FieldManager().SaveCounters(counters);
    counters.Seek(0, TABSSeekOrigin::Beginning);
    auto toLock = to.TableData()->LockGuard();
    to.TableData()->FieldManager().LoadCounters(counters);
  }
  TABSRecordBuffer toBuffer = to.AllocRecordBuffer();
  to.RecordBuffer = toBuffer.Data();

  const int64_t total = from.GetRecordCount();
  TRecordCopier copier(from, to);
  int64_t done = 0;
  int32_t shown = -1;
  target.StartTransaction();
  try {
    from.First();
    for (int32_t result = 0; (result = from.GetRecord(grmNext)) != 2;) {
      // A record another reader saw vanish is no record of the copy; anything else the
      // source cannot read ends it.
      if (result == 3) continue;
      if (result != 0) throw EABSException(10026, "Cannot retreive record");
      copier.Copy();
      ++done;
      if (done % TABSDatabaseRepair::kRecordsPerTransaction == 0) {
        target.Commit();
        target.StartTransaction();
      }
      const int32_t percent = TABSDatabaseRepair::PercentAt(low, high, done, total);
      if (percent != shown) {
        shown = percent;
        if (progress && !progress(percent)) {
          target.Rollback();
          return false;
        }
      }
    }
    target.Commit(true);
  } catch (...) {
    if (target.InTransaction()) target.Rollback();
    throw;
  }
  return true;
}

}  // namespace

bool TABSDatabaseRepair::CopyTable(TABSLocalSession& source, TABSLocalSession& target, const std::string& tableName,
                                   int32_t low, int32_t high, const TProgress& progress,
                                   const std::string& targetName) {
  try {
    return CopyRecords(source, target, tableName, targetName.empty() ? tableName : targetName, low, high, progress);
  } catch (const Exception& e) {
    throw EABSException(20199, "Problem occured while copying table '%s': '%s'", {tableName, e.Message()});
  } catch (const std::exception& e) {
    throw EABSException(20199, "Problem occured while copying table '%s': '%s'", {tableName, e.what()});
  }
}

int32_t TABSDatabaseRepair::PercentAt(int32_t low, int32_t high, int64_t done, int64_t total) {
  if (total <= 0 || high <= low) return low;
  const int64_t part = std::min(done, total) * int64_t(high - low) / total;
  return low + int32_t(part);
}

void TABSDatabaseRepair::ReplaceFile(const std::string& newFile, const std::string& fileName) {
  {
    platform::File file;
    if (!file.Open(newFile, platform::AccessMode::Read, platform::ShareMode::ReadWrite) || !file.Flush()) {
      throw EDatabaseError("'" + newFile + "': " + platform::ErrorMessage(file.Error()));
    }
  }
  std::error_code error;
  std::filesystem::rename(newFile, fileName, error);
  if (error) throw EDatabaseError("'" + newFile + "' -> '" + fileName + "': " + error.message());
  // The rename itself lasts only once the folder that records it is on disk.
  std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
  if (folder.empty()) folder = ".";
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor >= 0) {
    while (::fsync(descriptor) != 0 && errno == EINTR) {
    }
    ::close(descriptor);
  }
}
