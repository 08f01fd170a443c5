// The dataset: what a program reads and changes rows through. A dataset names its session
// and database; opened, it stands on an engine cursor (TABSLocalCursor) of one table and
// offers the row-at-a-time interface on top of it: field objects, navigation from both
// ends, record numbers and bookmarks, editing with the cursor's outcomes raised as
// EABSEngineError, a filter parsed from text, Locate, key ranges and BLOB streams.
//
// The dataset works on one record buffer, which is the cursor's current buffer: reading
// moves the cursor and fills it; an edit or insert changes it in place until Post.
// Running past an end never moves off the last (or first) row: after Next from the last
// row Eof is true and the fields still show that row, so counting rows from the first
// stays valid.
//
// The cursor comes from the dataset kind (CreateCursor); a table dataset (TABSTable)
// opens the named table, a query takes over the cursor of the result table its statement
// produced (TakeCursor), the result table staying behind as the holder of that cursor's
// database until it goes. While a dataset uses its database it is one of that database's
// clients, so closing the database closes it.
//
// Calculated fields are the dataset's own: defined before it opens, they live behind the
// record and its bookmark in the record buffer (per field a byte telling whether a value
// is present, then the value), are cleared and computed by OnCalcFields after every read
// of a record, and are never written to the table.
//
// A dataset can follow another one (a detail table following its master): the followed
// dataset tells its followers after each move to another row, each change of its row and
// when it opens or closes; either side may be destroyed first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSLocalCursor.h"
#include "engine/types/ABSDateTime.h"
#include "engine/types/ABSStream.h"
#include "engine/types/ABSVariant.h"

class TABSDataSet;
class TABSExpression;

// dsCalcFields: OnCalcFields is running; only calculated fields can be written then.
enum TDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };
// A data field shows a field of the table; a calculated field a value of OnCalcFields.
enum TFieldKind : uint8_t { fkData, fkCalculated };

// Filter options, combined as bits.
enum TFilterOption : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = uint8_t;
// Locate options, combined as bits.
enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint8_t;

// A row's place: the record id the cursor stood on. Valid only on the dataset (and
// index) it was taken from, and only while the row exists.
struct TABSBookmark {
  TABSRecordID RecordID;
  bool Valid = false;
};

// The BLOB value of one field of the current row as a stream; the field is closed on the
// cursor when the stream goes, and a changed value then becomes the field's value in the
// record being edited or inserted.
class TABSBlobStream : public TABSStream {
 public:
  TABSBlobStream(TABSCursor& cursor, int32_t fieldNo, TABSBlobOpenMode mode);
  ~TABSBlobStream() override;

  // "Cannot write to read only stream" (10116) on a stream opened for reading.
  int64_t Read(void* buffer, int64_t count) override { return FStream.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return FStream.Write(buffer, count); }
  int64_t Seek(int64_t offset, TABSSeekOrigin origin) override { return FStream.Seek(offset, origin); }
  int64_t GetSize() override { return FStream.GetSize(); }
  void SetSize(int64_t newSize) override { FStream.SetSize(newSize); }

 private:
  TABSCursor& FCursor;
  int32_t FFieldNo;
  TABSStream& FStream;
};

// One field of an open dataset, bound to its field number in the table (or, calculated,
// to its place in the dataset's calculated fields); the dataset makes its fields when it
// opens and frees them when it closes. Reads give the value of the current row (a NULL
// reads as "", 0, false or a zero date-time); writes need the dataset in edit or insert
// mode ("Dataset not in edit or insert mode", 10111), a calculated field the dataset in
// OnCalcFields, and convert the value into the field's type. A wide memo keeps UTF-16
// text: AsString reads it as 8-bit text, and text written to it is stored as UTF-16.
class TABSField {
 public:
  TABSField(TABSDataSet& dataSet, int32_t fieldNo, std::string displayName = std::string(),
            TFieldKind kind = fkData)
      : FDataSet(dataSet), FFieldNo(fieldNo), FDisplayName(std::move(displayName)), FKind(kind) {}

  // The name the dataset shows: the table field's name, or the name a projection gave it.
  const std::string& FieldName() const;
  // The field number in the table; -1 for a calculated field.
  int32_t FieldNo() const { return FKind == fkData ? FFieldNo : -1; }
  TFieldKind FieldKind() const { return FKind; }
  bool Calculated() const { return FKind == fkCalculated; }
  TABSAdvancedFieldType DataType() const;
  int32_t Size() const;
  bool IsBlob() const;

  bool IsNull() const;
  // The value in the field's base type (a NULL of that type for NULL); a BLOB field's
  // value is its whole content.
  TABSVariant Value() const;
  void SetValue(const TABSVariant& value);
  void Clear();

  std::string AsString() const;
  void SetAsString(std::string_view value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TABSDateTime AsDateTime() const;
  void SetAsDateTime(const TABSDateTime& value);

 private:
  const TABSFieldDef& Def() const;

  TABSDataSet& FDataSet;
  // The table's field number, or the calculated field's number.
  int32_t FFieldNo;
  std::string FDisplayName;
  TFieldKind FKind;
};

class TABSDataSet : public TABSDatabaseClient {
 public:
  // Called for each record a filtered dataset reads, with the fields showing that record
  // (BLOB fields read empty there); setting Accept to false hides it.
  using TFilterRecordEvent = std::function<void(TABSDataSet& dataSet, bool& Accept)>;
  // Called with the fields showing the record just read (the dataset in dsCalcFields):
  // sets the calculated fields, which start out NULL.
  using TDataSetNotifyEvent = std::function<void(TABSDataSet& dataSet)>;

  // `owner`: the form or data module the dataset belongs to (for finding its database).
  explicit TABSDataSet(const void* owner = nullptr);
  // Closes; failures then are swallowed.
  ~TABSDataSet() override;
  TABSDataSet(const TABSDataSet&) = delete;
  TABSDataSet& operator=(const TABSDataSet&) = delete;

  // ---- Published properties ----

  const std::string& DatabaseName() const { return FDatabaseName; }
  // "Cannot perform this operation on an open database" while the dataset holds its
  // database. "MEMORY" (any case) also sets InMemory.
  void SetDatabaseName(std::string_view databaseName);
  const std::string& SessionName() const { return FSessionName; }
  // The same check as for DatabaseName.
  void SetSessionName(std::string_view sessionName);
  bool InMemory() const { return FInMemory; }
  // True sets DatabaseName to "MEMORY".
  void SetInMemory(bool inMemory);
  // After Open: also true when the database or the cursor is read-only.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);
  bool Active() const { return FCursor != nullptr; }
  void SetActive(bool active);
  const std::string& Filter() const { return FFilter; }
  // Changing Filter, Filtered or FilterOptions of an open dataset applies the filter and
  // moves to the first row; a filter that does not parse fails (30064, 30119) and leaves
  // the setting as it was.
  void SetFilter(std::string_view filter);
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool filtered);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TFilterOptions options);
  static std::string CurrentVersion() { return TABSDatabase::CurrentVersion(); }
  TDataSetState State() const { return FState; }

  TFilterRecordEvent OnFilterRecord;
  // Re-applies the filter after OnFilterRecord was assigned on an open dataset.
  void FilterRecordChanged();

  // ---- Calculated fields ----

  TDataSetNotifyEvent OnCalcFields;
  // True: the calculated fields are computed again whenever a data field of the record
  // being edited or inserted changes, and for a new record; false: only when a record
  // is read.
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool autoCalcFields) { FAutoCalcFields = autoCalcFields; }
  // Adds a calculated field, shown after the data fields from the next Open. Only while
  // closed; "Calculated field name is blank", "Duplicate field name '%s'" (also at Open
  // for a name the table has), "Calculated field '%s' cannot be a BLOB field", and the
  // type's own errors (30007).
  void AddCalculatedField(std::string_view fieldName, TABSAdvancedFieldType fieldType, int32_t size = 0);
  // Only while closed.
  void ClearCalculatedFields();
  const TABSFieldDefs& CalculatedFieldDefs() const { return FCalcFieldDefs; }

  // ---- Opening ----

  // "DatabaseName property is blank"; "Invalid session name '%s'" (20002); the
  // database's and the cursor's errors. A failed Open leaves the dataset closed. The
  // dataset stands on the first row.
  void Open();
  // Cancels an edit or insert in progress. A dataset whose cursor was taken over by
  // another one lets its database go here.
  void Close();

  // ---- Fields ----

  int32_t FieldCount() const { return int32_t(FFields.size()); }
  TABSField& Fields(int32_t index) const;
  // Names compared ignoring case; nullptr when there is no such field.
  TABSField* FindField(std::string_view fieldName) const;
  // "Field '%s' not found" for a missing name.
  TABSField& FieldByName(std::string_view fieldName) const;

  // ---- Navigation ----

  void First();
  void Last();
  void Next();
  void Prior();
  // Moves that many rows (back for a negative count), stopping at either end; answers
  // the rows moved.
  int32_t MoveBy(int32_t distance);
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  bool IsEmpty() const { return FEof && FBof; }
  // The cursor's record count: what the filter, range and conditions let through; 0
  // for a closed dataset.
  int64_t RecordCount() const;
  // Counting from 1 in the cursor's order; -1 when closed or empty.
  int64_t RecNo() const;
  // Clamped to the rows there are.
  void SetRecNo(int64_t recNo);
  TABSBookmark GetBookmark() const;
  // "Record not found" when the row is gone.
  void GotoBookmark(const TABSBookmark& bookmark);
  bool BookmarkValid(const TABSBookmark& bookmark);

  // ---- Editing ----

  // An empty record with the fields' defaults; Post adds it.
  void Insert();
  void Append() { Insert(); }
  // Locks the current row (multi-user databases); an empty dataset inserts instead.
  void Edit();
  // "Dataset is not opened" (10029), "Dataset is not in insert or edit mode" (10030),
  // "Dataset is in read only mode" (10032); the cursor's outcome as EABSEngineError, in
  // which case the dataset stays in its mode.
  void Post();
  void Cancel();
  // "Dataset is not opened" (10068), "Dataset is in read only mode" (10069); the
  // cursor's outcome as EABSEngineError. The dataset then stands on the next row (the
  // last one when the deleted row was the last).
  void Delete();

  // ---- Searching ----

  // Stands on the first row (from the start, under the filter and range) whose fields
  // ("A;B") equal the values, one value per field; false leaves the position as it was.
  // "Cannot perform LOCATE on a closed dataset" (10271).
  bool Locate(std::string_view keyFields, std::span<const TABSVariant> keyValues, TLocateOptions options = 0);
  bool Locate(std::string_view keyField, const TABSVariant& keyValue, TLocateOptions options = 0);
  // Search with the filter (also when Filtered is false) from the start, the current row
  // forward or back, or the end; false leaves the position as it was.
  bool FindFirst();
  bool FindNext();
  bool FindPrior();
  bool FindLast();

  // Limits the rows to keys of the current index between the two lists of values over
  // its leading columns (an empty list: no bound on that side), and stands on the first.
  // "No index currently active" without a current index.
  void SetRange(std::span<const TABSVariant> startValues, std::span<const TABSVariant> endValues);
  void CancelRange();
  // Stands on the first row whose key on the current index equals the values over its
  // leading columns (false: none, the position kept), or, nearest, on the first row with
  // a key at least as large (false: none, the dataset then stands on the last row).
  bool FindKey(std::span<const TABSVariant> keyValues, bool nearest = false);

  // A BLOB field of the current row as a stream; writing needs edit or insert mode.
  std::unique_ptr<TABSBlobStream> CreateBlobStream(TABSField& field, TABSBlobOpenMode mode);

  // The current row's field by number as an engine value (BLOB fields through their
  // stream); "Invalid field number - FieldNo = %d, FieldCount = %d" (10000, 10004).
  void GetFieldValue(int32_t fieldNo, TABSVariant& value);
  void SetFieldValue(int32_t fieldNo, const TABSVariant& value);
  // The cursor then sees only the records for which `condition` is true (nullptr: all),
  // beside the filter; the caller keeps the expression alive while it is set. The
  // dataset stands on the first row; with standOnFirst false it is left unpositioned for
  // a caller that calls First before reading anyway (finding the first row of a
  // condition that few rows meet is a search through the table).
  void SetCondition(TABSScanExpression* condition, bool standOnFirst = true);
  // The open dataset then shows only the named fields, in that order, under the display
  // names (a name already taken gets "_1", "_2", ... appended), until it closes; the rows
  // and the position stay. "Error - different lists length. L1 = %d, L2 = %d" (10321),
  // "No fields were specified while setting projection" (10322), "Cannot find field %s"
  // (10323).
  void SetProjection(const std::vector<std::string>& fieldNames, const std::vector<std::string>& displayNames);

  // ---- For the engine ----

  // nullptr while closed.
  TABSLocalCursor* Cursor() const { return FCursor.get(); }
  const void* Owner() const { return FOwner; }
  // The database the dataset holds; nullptr when it holds none.
  TABSDatabase* Database() const { return FDatabase; }
  // Record buffer the fields read (the current row, or the record a filter event or
  // OnCalcFields looks at).
  const uint8_t* ActiveRecord() const;
  uint8_t* EditRecord();
  // "Dataset not in edit or insert mode" (10111).
  void CheckEditing() const;

  bool IsQuery() const override { return false; }
  void CloseForDatabase() override;

 protected:
  // Use flags: while any is set the dataset holds its database.
  static constexpr uint8_t kUseOpen = 1;
  static constexpr uint8_t kUsePrepared = 2;
  static constexpr uint8_t kUseExecuting = 4;
  static constexpr uint8_t kUseStructure = 8;
  static constexpr uint8_t kUseIndex = 32;

  // The database the dataset connects to: DatabaseName unless the kind says otherwise.
  virtual std::string DatabaseNameInUse() const { return FDatabaseName; }
  // The cursor of the dataset kind, on the table opened, or nullptr.
  virtual std::unique_ptr<TABSLocalCursor> CreateCursor(TABSDatabase& database) = 0;
  // Called after the cursor opened, before the first read (e.g. to choose the index).
  virtual void CursorOpened() {}
  // Insert made a new record (the dataset in dsInsert): a kind may fill fields of it.
  virtual void NewRecordInitialized() {}

  // The database connected and held for the flag (20002 for an unknown session).
  TABSDatabase& AcquireDatabase(uint8_t useFlag);
  // A kind that holds more than its database while in use (a query's prepared
  // statement) lets it go when the flags that remain are only its own.
  virtual void ReleaseDatabase(uint8_t useFlag);
  uint8_t UseFlags() const { return FUseFlags; }
  // Takes the open cursor of `source` for this dataset's CreateCursor: `source` is
  // closed as a dataset (fields, buffer, filter gone) but keeps its database until it
  // is closed or freed, since the cursor works through that database's handle; so it
  // must outlive the cursor. The cursor keeps its position, conditions and projection;
  // its filter (the source's) is dropped. nullptr for a closed `source`.
  static std::unique_ptr<TABSLocalCursor> TakeCursor(TABSDataSet& source);
  // Holds a use flag for a scope; a flag held already (an operation inside another) is
  // left to its holder.
  class TUse {
   public:
    TUse(TABSDataSet& dataSet, uint8_t flag)
        : FDataSet(dataSet),
          FFlag((dataSet.FUseFlags & flag) != 0 ? uint8_t(0) : flag),
          FDatabase(dataSet.AcquireDatabase(flag)) {}
    ~TUse() {
      if (FFlag != 0) FDataSet.ReleaseDatabase(FFlag);
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    TABSDatabase& Database() const { return FDatabase; }

   private:
    TABSDataSet& FDataSet;
    uint8_t FFlag;
    TABSDatabase& FDatabase;
  };

  // "Cannot perform this operation on an open dataset".
  void CheckInactive() const;
  // "Dataset is not opened" with the caller's code.
  void CheckActive(int32_t code) const;
  // Posts an edit in progress.
  void CheckBrowseMode();
  // Re-reads the current row after the cursor's conditions or index changed: the first row.
  void Refresh() { First(); }
  // The current index ("No index currently active" without one).
  const TABSIndexDef& CurrentIndex() const;
  // SetRange with both bounds exclusive or not.
  void ApplyRange(std::span<const TABSVariant> startValues, std::span<const TABSVariant> endValues, bool exclusive);

  // ---- Following another dataset ----

  // The dataset this one follows; nullptr: none.
  TABSDataSet* FollowedDataSet() const { return FFollowed; }
  // Follows `dataSet` from now on (nullptr: none). "Circular master-detail link: the
  // dataset follows this one" when `dataSet` is this one or follows it, directly or not.
  void Follow(TABSDataSet* dataSet);
  // The followed dataset moved to another row, changed its row, opened or closed.
  virtual void FollowedChanged() {}
  // The followed dataset is being destroyed; FollowedDataSet() is nullptr already.
  virtual void FollowedDestroyed() {}
  // Tells the datasets following this one that its row or its open state changed.
  void NotifyFollowers();

 private:
  friend class TABSField;

  // The cursor's GetRecord: 0 read, 1 before first, 2 after last, 3 gone; other
  // results fail with "Cannot retreive record" (10026).
  int32_t ReadRecord(TABSGetRecordMode mode);
  bool StepNext();
  bool StepPrior();
  // Stands on the row the cursor holds after a search or a change, or on the first row.
  void ReadCurrentOrFirst();
  void SetFound();
  // A record buffer holding the values in the current index's leading key fields.
  std::vector<uint8_t> MakeKey(std::span<const TABSVariant> values);
  void ApplyFilter();
  template <class TValue>
  void ChangeFilterSetting(TValue& setting, TValue value);
  // A filter expression of the dataset's text and options.
  std::unique_ptr<TABSExpression> MakeFilter() const;
  bool FindWithFilter(bool fromStart, bool forward);
  void CloseCursor();
  // Forgets everything of the open state but the cursor.
  void ResetOpenState();
  // Writes a value in the field's type into a record buffer (not for BLOB fields).
  void StoreValue(int32_t fieldNo, const TABSVariant& value, uint8_t* record) const;
  TABSVariant LoadValue(int32_t fieldNo, const uint8_t* record) const;
  // A calculated field's value in the record the fields show; writing needs dsCalcFields.
  TABSVariant LoadCalcValue(int32_t calcNo) const;
  void StoreCalcValue(int32_t calcNo, const TABSVariant& value);
  bool CalcValueNull(int32_t calcNo) const;
  // Clears the calculated fields of `record` (a record buffer of the cursor) and has
  // OnCalcFields compute them.
  void CalculateFields(uint8_t* record);
  // A data field of the record being edited or inserted changed.
  void DataFieldChanged();
  // "Cannot move or change a dataset inside OnCalcFields" in dsCalcFields.
  void CheckNotCalculating() const;
  // Makes the fields of the open cursor, calculated ones after the data fields, and the
  // calculated area of the record buffers.
  void MakeFields();
  void AppendCalculatedFields(std::vector<std::unique_ptr<TABSField>>& fields);
  // The whole BLOB value of a field of the current row.
  std::string ReadBlob(int32_t fieldNo);
  void WriteBlob(int32_t fieldNo, std::string_view data);

  const void* FOwner;
  std::string FDatabaseName;
  std::string FSessionName;
  bool FInMemory = false;
  bool FReadOnly = false;
  bool FReadOnlyAsked = false;
  std::string FFilter;
  bool FFiltered = false;
  TFilterOptions FFilterOptions = 0;

  TABSDatabase* FDatabase = nullptr;
  uint8_t FUseFlags = 0;
  // Set while the database closes its clients: it releases them itself.
  bool FClosingForDatabase = false;

  std::unique_ptr<TABSLocalCursor> FCursor;
  std::unique_ptr<TABSExpression> FFilterExpression;
  TABSRecordBuffer FBuffer{0};
  // The record a filter event looks at.
  const uint8_t* FFilterRecord = nullptr;
  // The record OnCalcFields computes (its calculated area is written).
  uint8_t* FCalcRecord = nullptr;
  TABSFieldDefs FCalcFieldDefs;
  // Offset of each calculated field's present byte in the calculated area.
  std::vector<int32_t> FCalcOffsets;
  bool FAutoCalcFields = true;
  // A copy of the record a filter looks at, with its calculated fields.
  TABSRecordBuffer FFilterCalcBuffer{0};
  TABSDataSet* FFollowed = nullptr;
  std::vector<TABSDataSet*> FFollowers;
  std::vector<std::unique_ptr<TABSField>> FFields;
  TDataSetState FState = dsInactive;
  bool FBof = true;
  bool FEof = true;
  // The stored record an edit started from.
  std::vector<uint8_t> FOldValues;
  // Where Cancel of an insert returns to.
  TABSBookmark FInsertReturn;
};
