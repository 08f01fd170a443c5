// The dataset over the engine cursor: linking to the database through the session, the
// record buffer the fields read and write, calculated fields, navigation, editing with
// outcome errors, filters, Locate, ranges, BLOB streams and the datasets that follow
// this one.
#include "engine/client/ABSDataSet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/client/ABSSession.h"
#include "engine/client/ABSSessionList.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

// Compares two names after upper-casing both with platform::UpperAnsi, so "Memory" and "MEMORY"
// match. Field names, display names and the database name are all matched this way.
bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

// SetDatabaseName sets FInMemory when the name matches this, ignoring case; SetInMemory(true) sets
// the name to it.
constexpr std::string_view kMemoryDatabase = "MEMORY";

// The bytes a BLOB field keeps for a value: UTF-16 little-endian text in a wide memo,
// 8-bit text in a memo, the bytes themselves in a BLOB.
std::string StoredBlobBytes(TABSBaseFieldType fieldType, const TABSVariant& value) {
  // A NULL value keeps no bytes. WriteBlob then truncates the BLOB to empty, which IsNull later
  // reports as null.
  if (value.IsNull()) return std::string();
  if (fieldType != bftWideMemo) return value.AsString();
  const std::u16string text = value.AsWideString();
  std::string bytes;
  // Each UTF-16 unit becomes two bytes, low byte first. For example, u'A' (0x0041) becomes 0x41,
  // 0x00. A surrogate pair is split unit by unit in the same way.
  bytes.reserve(text.size() * 2);
  for (const char16_t c : text) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  return bytes;
}

// Only space, tab, CR and LF count as blank. An empty text is also blank, because all_of over an
// empty range is true. A filter of "" or "  " is therefore treated as no filter.
bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The value of a field slot of a record buffer (MemorySize bytes at `data`).
TABSVariant LoadSlot(const TABSFieldDef& def, const uint8_t* data, bool isNull) {
  const TABSBaseFieldType type = def.BaseType();
  TABSVariant value(type);
  // A NULL slot is never read, so `data` may be nullptr here; the result is a NULL variant of the
  // field's type.
  if (isNull) return value;
  int32_t size = def.MemorySize();
  // A text fills a fixed slot; its value ends at (and carries) the terminator.
  if (IsAnsiStringBaseType(type)) {
    // For example, with a 10-byte slot holding "abc\0…", strnlen gives 3 and the size becomes 4. A
    // slot filled with 10 characters and no zero gives min(11, 10) = 10 bytes.
    size = std::min(int32_t(strnlen(reinterpret_cast<const char*>(data), size_t(size))) + 1, size);
  } else if (IsWideStringBaseType(type)) {
    const int32_t maxChars = size / 2;
    int32_t chars = 0;
    while (chars < maxChars && (data[2 * chars] != 0 || data[2 * chars + 1] != 0)) ++chars;
    size = std::min(chars + 1, maxChars) * 2;
  }
  value.SetData(data, size, true, type);
  return value;
}

// Writes a value in the field's type into its slot; false for NULL (the slot then zero).
bool StoreSlot(const TABSFieldDef& def, const TABSVariant& value, uint8_t* slot) {
  // Zeroing first means bytes past a shorter value are zero, and a NULL value leaves an all-zero
  // slot behind.
  std::memset(slot, 0, size_t(def.MemorySize()));
  if (value.IsNull()) return false;
  // The cast works on a local variant, so the caller's argument keeps its own type; a string value
  // is converted here to the field's type.
  TABSVariant converted(value);
  converted.CastTo(def.BaseType());
  const uint8_t* data = converted.Data();
  int32_t size = converted.DataSize();
  const TABSBaseFieldType type = def.BaseType();
  // Texts longer than the field are cut to it, keeping room for the terminator.
  if (IsAnsiStringBaseType(type)) {
    // For example, with MemorySize 5 and the text "abcdefg", strnlen gives 7 and min(7, 4) = 4
    // bytes are copied. The zeroed fifth byte then ends the text.
    size = std::min(int32_t(strnlen(reinterpret_cast<const char*>(data), size_t(size))), def.MemorySize() - 1);
  } else if (IsWideStringBaseType(type)) {
    int32_t chars = 0;
    while (chars < size / 2 && (data[2 * chars] != 0 || data[2 * chars + 1] != 0)) ++chars;
    // For example, with MemorySize 8 and "abcde", there are 5 units and min(10, 6) = 6 bytes, that
    // is three units plus the zeroed last pair.
    size = std::min(chars * 2, def.MemorySize() - 2);
  }
  // Other types copy the variant's data size, clamped to 0..MemorySize so the copy never runs
  // outside the slot.
  std::memcpy(slot, data, size_t(std::clamp(size, 0, def.MemorySize())));
  return true;
}

}  // namespace

// ---- TABSBlobStream ----

TABSBlobStream::TABSBlobStream(TABSCursor& cursor, int32_t fieldNo, TABSBlobOpenMode mode)
    : FCursor(cursor), FFieldNo(fieldNo), FStream(cursor.OpenBlob(fieldNo, mode)) {}

// The constructor opens the BLOB on the cursor in the requested mode, and the destructor closes it
// by field number. ReadBlob and WriteBlob keep the stream on the stack so that one open-close pair
// brackets each transfer.
TABSBlobStream::~TABSBlobStream() {
  try {
    FCursor.CloseBlob(FFieldNo);
  } catch (...) {
    // A destructor cannot report; the cursor frees its streams when it closes.
  }
}

// ---- TABSField ----

const TABSFieldDef& TABSField::Def() const {
  // FFieldNo is numbered per kind. For a calculated field it is the position in FCalcFieldDefs;
  // for a stored field it is the position in the cursor's FieldDefs, not the position in the
  // dataset's field list.
  return FKind == fkCalculated ? FDataSet.FCalcFieldDefs.Items(FFieldNo) : FDataSet.FCursor->FieldDefs.Items(FFieldNo);
}

// A projection gives a display name; otherwise, and always for calculated fields (created with an
// empty one), the definition's name is used.
const std::string& TABSField::FieldName() const { return FDisplayName.empty() ? Def().Name : FDisplayName; }
TABSAdvancedFieldType TABSField::DataType() const { return Def().AdvancedType(); }
int32_t TABSField::Size() const { return Def().Size(); }
bool TABSField::IsBlob() const { return IsBlobBaseType(Def().BaseType()); }

bool TABSField::IsNull() const {
  if (FKind == fkCalculated) return FDataSet.CalcValueNull(FFieldNo);
  const uint8_t* record = FDataSet.ActiveRecord();
  // With no active record (closed, or an empty dataset in browse) every field reads as NULL.
  if (record == nullptr || IsFieldNull(record, FFieldNo)) return true;
  // A BLOB field keeps a reference in the record; its value may still be empty.
  return IsBlob() && AsString().empty();
}

TABSVariant TABSField::Value() const {
  if (FKind == fkCalculated) return FDataSet.LoadCalcValue(FFieldNo);
  // BLOB contents come through a stream, not the record slot. An empty stream gives a NULL variant
  // of the field's type.
  if (IsBlob()) {
    TABSVariant value(Def().BaseType());
    const std::string data = FDataSet.ReadBlob(FFieldNo);
    if (!data.empty()) value.SetData(data.data(), int32_t(data.size()), true, Def().BaseType());
    return value;
  }
  return FDataSet.LoadValue(FFieldNo, FDataSet.ActiveRecord());
}

void TABSField::SetValue(const TABSVariant& value) {
  // Calculated values skip CheckEditing; StoreCalcValue instead requires the dsCalcFields state.
  if (FKind == fkCalculated) {
    FDataSet.StoreCalcValue(FFieldNo, value);
    return;
  }
  // The mode is checked before anything is written. Afterwards DataFieldChanged recomputes
  // calculated fields on the edit buffer when FAutoCalcFields is set.
  FDataSet.CheckEditing();
  if (IsBlob()) {
    FDataSet.WriteBlob(FFieldNo, StoredBlobBytes(Def().BaseType(), value));
  } else {
    FDataSet.StoreValue(FFieldNo, value, FDataSet.EditRecord());
  }
  FDataSet.DataFieldChanged();
}

void TABSField::Clear() { SetValue(TABSVariant()); }

std::string TABSField::AsString() const {
  // A wide memo keeps UTF-16; its text comes through the variant's conversion.
  if (IsBlob() && Def().BaseType() != bftWideMemo) return FDataSet.ReadBlob(FFieldNo);
  const TABSVariant value = Value();
  return value.IsNull() ? std::string() : value.AsString();
}

void TABSField::SetAsString(std::string_view value) {
  // The text goes in as a string variant. StoreSlot casts it to the field's type, and a BLOB field
  // stores it through StoredBlobBytes.
  TABSVariant variant(bftString);
  variant.SetAsString(value);
  SetValue(variant);
}

int32_t TABSField::AsInteger() const {
  const TABSVariant value = Value();
  // These getters turn NULL into 0, 0.0, false or a default date-time, so IsNull is the only way
  // to tell NULL from zero.
  return value.IsNull() ? 0 : value.AsInteger();
}

void TABSField::SetAsInteger(int32_t value) {
  // The setters build an untyped variant of the matching kind; conversion to the field's type
  // happens when the value is stored.
  TABSVariant variant;
  variant.SetAsInteger(value);
  SetValue(variant);
}

int64_t TABSField::AsLargeInt() const {
  const TABSVariant value = Value();
  return value.IsNull() ? 0 : value.AsLargeInt();
}

void TABSField::SetAsLargeInt(int64_t value) {
  TABSVariant variant;
  variant.SetAsLargeInt(value);
  SetValue(variant);
}

double TABSField::AsFloat() const {
  const TABSVariant value = Value();
  return value.IsNull() ? 0.0 : value.AsDouble();
}

void TABSField::SetAsFloat(double value) {
  TABSVariant variant;
  variant.SetAsDouble(value);
  SetValue(variant);
}

bool TABSField::AsBoolean() const {
  const TABSVariant value = Value();
  return !value.IsNull() && value.AsLogical();
}

void TABSField::SetAsBoolean(bool value) {
  TABSVariant variant;
  variant.SetAsLogical(value);
  SetValue(variant);
}

TABSDateTime TABSField::AsDateTime() const {
  const TABSVariant value = Value();
  return value.IsNull() ? TABSDateTime() : value.AsDateTime();
}

void TABSField::SetAsDateTime(const TABSDateTime& value) {
  TABSVariant variant;
  variant.SetAsDateTime(value);
  SetValue(variant);
}

// ---- TABSDataSet: properties ----

TABSDataSet::TABSDataSet(const void* owner) : FOwner(owner) {}

TABSDataSet::~TABSDataSet() {
  // Errors from Close are swallowed. The rest of the teardown (unlinking, followers, database)
  // still runs.
  try {
    Close();
  } catch (...) {
    // Destroying cannot report; the database releases what is left when it closes.
  }
  Follow(nullptr);
  // The list is moved out, and each follower's FFollowed is cleared before it is told. That way, a
  // follower that calls Follow from FollowedDestroyed does not erase itself from a list that is
  // being walked.
  const std::vector<TABSDataSet*> followers = std::move(FFollowers);
  for (TABSDataSet* follower : followers) {
    follower->FFollowed = nullptr;
    try {
      follower->FollowedDestroyed();
    } catch (...) {
      // The follower stays as it is; it no longer follows anything.
    }
  }
  // If Close failed, the database may still be attached. It is only detached here, without asking
  // the session to close it.
  if (FDatabase != nullptr) {
    FUseFlags = 0;
    FDatabase->DetachClient(*this);
    FDatabase = nullptr;
  }
}

void TABSDataSet::SetDatabaseName(std::string_view databaseName) {
  // The name can change only while the dataset is closed and not linked to a database.
  CheckInactive();
  if (FDatabase != nullptr) throw EDatabaseError("Cannot perform this operation on an open database");
  FDatabaseName = std::string(databaseName);
  FInMemory = SameText(databaseName, kMemoryDatabase);
}

void TABSDataSet::SetSessionName(std::string_view sessionName) {
  CheckInactive();
  if (FDatabase != nullptr) throw EDatabaseError("Cannot perform this operation on an open database");
  FSessionName = std::string(sessionName);
}

// Turning in-memory off only clears the flag; the database name stays as it was.
void TABSDataSet::SetInMemory(bool inMemory) {
  if (inMemory) {
    SetDatabaseName(kMemoryDatabase);
  } else {
    CheckInactive();
    FInMemory = false;
  }
}

void TABSDataSet::SetReadOnly(bool readOnly) {
  CheckInactive();
  // FReadOnlyAsked keeps the request. Open recomputes FReadOnly from the request together with the
  // cursor's own read-only flag.
  FReadOnlyAsked = readOnly;
  FReadOnly = readOnly;
}

void TABSDataSet::SetActive(bool active) {
  if (active) {
    Open();
  } else {
    Close();
  }
}

// A filter setting that cannot be applied (a text that does not parse) is taken back.
template <class TValue>
void TABSDataSet::ChangeFilterSetting(TValue& setting, TValue value) {
  // The filter is re-applied when it is on now or was on before. This is why turning Filtered off
  // also takes the old filter off the cursor.
  const bool wasFiltered = FFiltered;
  TValue old = std::move(setting);
  setting = std::move(value);
  try {
    if (FFiltered || wasFiltered) ApplyFilter();
  } catch (...) {
    // The previous setting comes back and the error goes on to the caller. A text that does not
    // parse is rejected in MakeFilter, before the cursor's filter is replaced.
    setting = std::move(old);
    throw;
  }
}

void TABSDataSet::SetFilter(std::string_view filter) { ChangeFilterSetting(FFilter, std::string(filter)); }

void TABSDataSet::SetFiltered(bool filtered) {
  // Setting the same Filtered value does nothing, whereas SetFilter and SetFilterOptions re-apply
  // even an unchanged value.
  if (FFiltered != filtered) ChangeFilterSetting(FFiltered, filtered);
}

void TABSDataSet::SetFilterOptions(TFilterOptions options) { ChangeFilterSetting(FFilterOptions, options); }

void TABSDataSet::FilterRecordChanged() {
  // Re-running the filter makes the cursor ask OnFilterRecord again and re-position on the first
  // accepted row.
  if (FFiltered) ApplyFilter();
}

// ---- Database link ----

TABSDatabase& TABSDataSet::AcquireDatabase(uint8_t useFlag) {
  // The first use opens the database through the session found by FSessionName, on behalf of
  // FOwner, and attaches this dataset as a client. Each use sets its own bit in FUseFlags.
  if (FDatabase == nullptr) {
    const std::string databaseName = DatabaseNameInUse();
    if (databaseName.empty()) throw EDatabaseError("DatabaseName property is blank");
    TABSSession& session = SessionList().FindSession(FSessionName);
    TABSDatabase& database = session.OpenDatabase(databaseName, FOwner);
    database.AttachClient(*this);
    FDatabase = &database;
  }
  // The database stays linked while any use bit is set.
  FUseFlags = uint8_t(FUseFlags | useFlag);
  return *FDatabase;
}

void TABSDataSet::ReleaseDatabase(uint8_t useFlag) {
  // Only when the last bit goes is the database detached and handed back to its session. FDatabase
  // is cleared before DetachClient, so calls made from there see no database.
  FUseFlags = uint8_t(FUseFlags & ~useFlag);
  if (FUseFlags != 0 || FDatabase == nullptr) return;
  TABSDatabase& database = *FDatabase;
  FDatabase = nullptr;
  database.DetachClient(*this);
  // While the database closes its clients it drops its references itself.
  if (!FClosingForDatabase && database.Session() != nullptr) database.Session()->CloseDatabase(database);
}

void TABSDataSet::CloseForDatabase() {
  // The flag tells ReleaseDatabase not to ask the session to close a database that is already
  // closing its clients. It is cleared on both the error and the normal path.
  FClosingForDatabase = true;
  try {
    Close();
  } catch (...) {
    FClosingForDatabase = false;
    throw;
  }
  FClosingForDatabase = false;
  // Any other use bits are dropped too, because the database is going away.
  if (FDatabase != nullptr) {
    FUseFlags = 0;
    FDatabase->DetachClient(*this);
    FDatabase = nullptr;
  }
}

void TABSDataSet::CheckInactive() const {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
}

void TABSDataSet::CheckActive(int32_t code) const {
  if (!Active()) throw EABSException(code, "Dataset is not opened");
}

// ---- Opening and closing ----

void TABSDataSet::Open() {
  // Opening an open dataset does nothing. The database use is taken before the cursor, which is
  // created from it.
  if (Active()) return;
  TABSDatabase& database = AcquireDatabase(kUseOpen);
  try {
    FCursor = CreateCursor(database);
    if (!FCursor) throw EABSException(20001, "Error creating table handle");
    FReadOnly = FReadOnlyAsked || FCursor->ReadOnly;
    // Fields are made before the record buffer is allocated, because MakeFields sets the
    // calculated area size that AllocRecordBuffer lays out behind the record.
    MakeFields();
    FBuffer = FCursor->AllocRecordBuffer();
    FCursor->RecordBuffer = FBuffer.Data();
    CursorOpened();
    FState = dsBrowse;
    // With a filter, ApplyFilter installs it and positions on the first accepted row itself;
    // otherwise First reads the first row.
    if (FFiltered) {
      ApplyFilter();
    } else {
      First();
    }
  } catch (...) {
    // A failed Open closes what was built and gives back its database use, so the dataset stays
    // closed. Followers are not told.
    CloseCursor();
    ReleaseDatabase(kUseOpen);
    throw;
  }
  NotifyFollowers();
}

void TABSDataSet::Close() {
  // Closing from inside OnCalcFields is refused.
  CheckNotCalculating();
  const bool wasActive = Active();
  if (wasActive) CloseCursor();
  // The open use is released even when the dataset was not active; followers are told only when it
  // was open.
  if ((FUseFlags & kUseOpen) != 0) ReleaseDatabase(kUseOpen);
  if (wasActive) NotifyFollowers();
}

// ---- Following ----

void TABSDataSet::Follow(TABSDataSet* dataSet) {
  if (dataSet == FFollowed) return;
  // Walks the chain the new target follows. For example, if A follows B and B.Follow(A) is called,
  // the walk meets B itself and throws. A.Follow(A) throws at once.
  for (const TABSDataSet* other = dataSet; other != nullptr; other = other->FFollowed) {
    if (other == this) throw EDatabaseError("Circular master-detail link: the dataset follows this one");
  }
  if (FFollowed != nullptr) std::erase(FFollowed->FFollowers, this);
  FFollowed = dataSet;
  // Passing nullptr only detaches from the current target.
  if (dataSet != nullptr) dataSet->FFollowers.push_back(this);
}

void TABSDataSet::NotifyFollowers() {
  if (FFollowers.empty()) return;
  // A follower may stop following (or go) while another one is told.
  const std::vector<TABSDataSet*> followers = FFollowers;
  for (TABSDataSet* follower : followers) {
    if (std::find(FFollowers.begin(), FFollowers.end(), follower) != FFollowers.end()) follower->FollowedChanged();
  }
}

// Leaves the dataset closed-looking: no fields, no saved old values, and both ends set.
void TABSDataSet::ResetOpenState() {
  FState = dsInactive;
  FFields.clear();
  FOldValues.clear();
  FBof = FEof = true;
}

std::unique_ptr<TABSLocalCursor> TABSDataSet::TakeCursor(TABSDataSet& source) {
  // A closed source gives nullptr. An open one first has any pending edit posted by
  // CheckBrowseMode.
  if (!source.Active()) return nullptr;
  source.CheckBrowseMode();
  std::unique_ptr<TABSLocalCursor> cursor = std::move(source.FCursor);
  // The filter and its callback belong to the source, which no longer reads.
  cursor->SetFilterExpressions(nullptr, cursor->ConditionExpression());
  cursor->SetFilterCallback({});
  cursor->RecordBuffer = nullptr;
  // After this the source is closed and holds no cursor, filter expression or buffer; the caller
  // owns the cursor.
  source.ResetOpenState();
  source.FFilterExpression.reset();
  source.FBuffer = TABSRecordBuffer(0);
  return cursor;
}

void TABSDataSet::CloseCursor() {
  ResetOpenState();
  if (FCursor) {
    // The cursor drops the filter before the expression bound to it goes.
    FCursor->SetFilterExpressions(nullptr, FCursor->ConditionExpression());
    // Errors from freeing BLOBs or closing the table are swallowed, so the cursor is always reset.
    try {
      FCursor->FreeBlobs();
      FCursor->CloseTable();
    } catch (...) {
      // Closing goes on: the cursor's own destructor releases the table.
    }
    FCursor.reset();
  }
  FFilterExpression.reset();
  FBuffer = TABSRecordBuffer(0);
}

// ---- Fields ----

void TABSDataSet::SetProjection(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& displayNames) {
  // Replaces the field list with the named stored fields, in the given order, followed by all
  // calculated fields. Every check comes before the list is replaced, so a failure leaves the old
  // list in place.
  CheckActive(10029);
  if (fieldNames.size() != displayNames.size()) {
    throw EABSException(10321, "Error - different lists length. L1 = %d, L2 = %d",
                        {int32_t(fieldNames.size()), int32_t(displayNames.size())});
  }
  if (fieldNames.empty()) throw EABSException(10322, "No fields were specified while setting projection");
  std::vector<std::unique_ptr<TABSField>> fields;
  auto taken = [&](const std::string& name) {
    return std::any_of(fields.begin(), fields.end(), [&](const auto& field) { return SameText(field->FieldName(), name); });
  };
  for (size_t i = 0; i < fieldNames.size(); ++i) {
    const int32_t fieldNo = FCursor->FieldDefs.IndexOf(fieldNames[i]);
    if (fieldNo < 0) throw EABSException(10323, "Cannot find field %s", {fieldNames[i]});
    const std::string& wanted = displayNames[i].empty() ? fieldNames[i] : displayNames[i];
    std::string name = wanted;
    // Repeated names get suffixes, compared without case. For example, fields ["Name", "Name"]
    // with blank display names become "Name" and "Name_1"; if "Name_1" is already taken, "Name_2"
    // follows.
    for (int32_t suffix = 1; taken(name); ++suffix) name = wanted + "_" + std::to_string(suffix);
    fields.push_back(std::make_unique<TABSField>(*this, fieldNo, name));
  }
  AppendCalculatedFields(fields);
  FFields = std::move(fields);
}

TABSField& TABSDataSet::Fields(int32_t index) const {
  // The index is a position in the field list, which a projection reorders.
  if (index < 0 || index >= FieldCount()) {
    throw EABSException(10000, "Invalid field number - FieldNo = %d, FieldCount = %d", {index, FieldCount()});
  }
  return *FFields[size_t(index)];
}

TABSField* TABSDataSet::FindField(std::string_view fieldName) const {
  // Returns the first field in list order whose name matches without case, or nullptr.
  for (const auto& field : FFields) {
    if (SameText(field->FieldName(), fieldName)) return field.get();
  }
  return nullptr;
}

TABSField& TABSDataSet::FieldByName(std::string_view fieldName) const {
  TABSField* field = FindField(fieldName);
  if (field == nullptr) throw EDatabaseError("Field '" + std::string(fieldName) + "' not found");
  return *field;
}

const uint8_t* TABSDataSet::ActiveRecord() const {
  // During OnCalcFields the fields show the record being calculated; during OnFilterRecord they
  // show the record being tested. Otherwise they show the buffer, or nothing when the dataset is
  // closed or empty in browse. An insert into an empty dataset still sees the buffer.
  if (FCalcRecord != nullptr) return FCalcRecord;
  if (FFilterRecord != nullptr) return FFilterRecord;
  if (!Active() || (IsEmpty() && FState == dsBrowse)) return nullptr;
  return FBuffer.Data();
}

uint8_t* TABSDataSet::EditRecord() {
  // Only edit or insert mode hands out the buffer for writing.
  CheckEditing();
  return FBuffer.Data();
}

void TABSDataSet::CheckEditing() const {
  if (FState != dsEdit && FState != dsInsert) throw EABSException(10111, "Dataset not in edit or insert mode");
}

TABSVariant TABSDataSet::LoadValue(int32_t fieldNo, const uint8_t* record) const {
  // fieldNo is the cursor's field number, not the position in the dataset's field list.
  const TABSFieldDef& def = FCursor->FieldDefs.Items(fieldNo);
  const bool isNull = record == nullptr || IsFieldNull(record, fieldNo);
  return LoadSlot(def, isNull ? nullptr : record + def.MemoryOffset(), isNull);
}

void TABSDataSet::StoreValue(int32_t fieldNo, const TABSVariant& value, uint8_t* record) const {
  const TABSFieldDef& def = FCursor->FieldDefs.Items(fieldNo);
  // The null flag is set exactly when StoreSlot stored nothing, that is for a NULL value.
  SetFieldNull(record, fieldNo, !StoreSlot(def, value, record + def.MemoryOffset()));
}

// ---- Calculated fields ----

void TABSDataSet::AddCalculatedField(std::string_view fieldName, TABSAdvancedFieldType fieldType, int32_t size) {
  // Calculated fields can be declared only while closed. A clash with a stored field's name is
  // found only at Open, in MakeFields.
  CheckInactive();
  if (IsBlank(fieldName)) throw EDatabaseError("Calculated field name is blank");
  if (FCalcFieldDefs.IndexOf(fieldName) >= 0) {
    throw EDatabaseError("Duplicate field name '" + std::string(fieldName) + "'");
  }
  TABSFieldDef def;
  def.SetFieldType(fieldType, size);
  // BLOB types are refused because the calculated area holds only fixed slots, with no stream
  // behind them.
  if (IsBlobBaseType(def.BaseType())) {
    throw EDatabaseError("Calculated field '" + std::string(fieldName) + "' cannot be a BLOB field");
  }
  def.Name = std::string(fieldName);
  FCalcFieldDefs.AddNew().Assign(def);
}

void TABSDataSet::ClearCalculatedFields() {
  CheckInactive();
  FCalcFieldDefs.Clear();
}

void TABSDataSet::AppendCalculatedFields(std::vector<std::unique_ptr<TABSField>>& fields) {
  for (int32_t calcNo = 0; calcNo < FCalcFieldDefs.Count(); ++calcNo) {
    // Calculated fields take the calc numbers 0..Count-1, after the stored or projected fields.
    fields.push_back(std::make_unique<TABSField>(*this, calcNo, std::string(), fkCalculated));
  }
}

void TABSDataSet::MakeFields() {
  FFields.clear();
  for (int32_t fieldNo = 0; fieldNo < FCursor->FieldDefs.Count(); ++fieldNo) {
    FFields.push_back(std::make_unique<TABSField>(*this, fieldNo));
  }
  FCalcOffsets.clear();
  int32_t calcSize = 0;
  for (int32_t calcNo = 0; calcNo < FCalcFieldDefs.Count(); ++calcNo) {
    const TABSFieldDef& def = FCalcFieldDefs.Items(calcNo);
    // A clash makes Open fail, and Open then closes the cursor again.
    if (FCursor->FieldDefs.IndexOf(def.Name) >= 0) throw EDatabaseError("Duplicate field name '" + def.Name + "'");
    FCalcOffsets.push_back(calcSize);
    // Each calculated field takes one presence byte followed by its slot. For example, two fields
    // of MemorySize 4 and 8 get offsets 0 and 5, and calcSize becomes 14.
    calcSize += 1 + def.MemorySize();
  }
  AppendCalculatedFields(FFields);
  // The calculated area rides behind the record in every buffer the cursor lays out.
  FCursor->SetCalcFieldsSize(calcSize);
  // The spare buffer exists only when there are calculated fields; the filter callback copies
  // records into it.
  FFilterCalcBuffer = calcSize > 0 ? FCursor->AllocRecordBuffer() : TABSRecordBuffer(0);
}

bool TABSDataSet::CalcValueNull(int32_t calcNo) const {
  const uint8_t* record = ActiveRecord();
  // A presence byte of zero means NULL, as does the absence of an active record.
  return record == nullptr || record[FCursor->CalcFieldsOffset() + FCalcOffsets[size_t(calcNo)]] == 0;
}

TABSVariant TABSDataSet::LoadCalcValue(int32_t calcNo) const {
  const TABSFieldDef& def = FCalcFieldDefs.Items(calcNo);
  if (CalcValueNull(calcNo)) return LoadSlot(def, nullptr, true);
  // The +1 skips the presence byte in front of the slot.
  return LoadSlot(def, ActiveRecord() + FCursor->CalcFieldsOffset() + FCalcOffsets[size_t(calcNo)] + 1, false);
}

void TABSDataSet::StoreCalcValue(int32_t calcNo, const TABSVariant& value) {
  const TABSFieldDef& def = FCalcFieldDefs.Items(calcNo);
  // Outside OnCalcFields a value would be lost at the next read, or mistaken for stored.
  if (FState != dsCalcFields || FCalcRecord == nullptr) {
    throw EDatabaseError("Calculated field '" + def.Name + "' can be set only in OnCalcFields");
  }
  uint8_t* present = FCalcRecord + FCursor->CalcFieldsOffset() + FCalcOffsets[size_t(calcNo)];
  *present = StoreSlot(def, value, present + 1) ? 1 : 0;
}

namespace {

// The dataset in dsCalcFields, its fields showing `record`, for one OnCalcFields call.
class TCalcScope {
 public:
  // The constructor switches to dsCalcFields and points the fields at `record`. The destructor
  // puts back the previous state and record even when OnCalcFields throws, so nested scopes unwind
  // in order.
  TCalcScope(TDataSetState& state, uint8_t*& calcRecord, uint8_t* record)
      : FState(state), FCalcRecord(calcRecord), FSavedState(state), FSavedRecord(calcRecord) {
    state = dsCalcFields;
    calcRecord = record;
  }
  ~TCalcScope() {
    FState = FSavedState;
    FCalcRecord = FSavedRecord;
  }
  TCalcScope(const TCalcScope&) = delete;
  TCalcScope& operator=(const TCalcScope&) = delete;

 private:
  TDataSetState& FState;
  uint8_t*& FCalcRecord;
  TDataSetState FSavedState;
  uint8_t* FSavedRecord;
};

}  // namespace

void TABSDataSet::CalculateFields(uint8_t* record) {
  // With no calculated fields, no calc area is touched.
  if (FCalcOffsets.empty()) return;
  // The whole area is zeroed first, so every calculated field starts as NULL. A field that the
  // handler does not set stays NULL.
  std::fill_n(record + FCursor->CalcFieldsOffset(), FCursor->CalcFieldsSize(), uint8_t{0});
  if (!OnCalcFields) return;
  TCalcScope scope(FState, FCalcRecord, record);
  OnCalcFields(*this);
}

void TABSDataSet::DataFieldChanged() {
  // Runs after each field write, so calculated fields follow the edit buffer only when
  // FAutoCalcFields is on.
  if (FAutoCalcFields && (FState == dsEdit || FState == dsInsert)) CalculateFields(FBuffer.Data());
}

void TABSDataSet::CheckNotCalculating() const {
  // OnCalcFields runs in the middle of a read; moving then would read recursively.
  if (FState == dsCalcFields) throw EDatabaseError("Cannot move or change a dataset inside OnCalcFields");
}

std::string TABSDataSet::ReadBlob(int32_t fieldNo) {
  const uint8_t* record = ActiveRecord();
  // During OnCalcFields called from a read, the record being calculated is the buffer itself, so
  // BLOBs can still be read there.
  if (record == nullptr || IsFieldNull(record, fieldNo)) return std::string();
  // A filter event looks at a record the cursor is not standing on.
  if (record != FBuffer.Data()) return std::string();
  TABSBlobStream stream(*FCursor, fieldNo, TABSBlobOpenMode::Read);
  stream.SetPosition(0);
  // Read in pieces until the stream ends, so that a damaged size never becomes one
  // allocation.
  constexpr int64_t kPiece = 65536;
  std::string data;
  for (;;) {
    const size_t have = data.size();
    data.resize(have + size_t(kPiece));
    const int64_t read = stream.Read(data.data() + have, kPiece);
    data.resize(have + size_t(std::max<int64_t>(read, 0)));
    if (read <= 0) break;
  }
  return data;
}

void TABSDataSet::WriteBlob(int32_t fieldNo, std::string_view data) {
  TABSBlobStream stream(*FCursor, fieldNo, TABSBlobOpenMode::Write);
  // Truncating first makes the write replace the whole value, so a shorter value leaves no old
  // bytes behind.
  stream.SetSize(0);
  stream.SetPosition(0);
  stream.WriteBuffer(data.data(), int64_t(data.size()), 10125);
}

std::unique_ptr<TABSBlobStream> TABSDataSet::CreateBlobStream(TABSField& field, TABSBlobOpenMode mode) {
  CheckActive(10075);
  // Read streams work in browse; any other mode needs edit or insert.
  if (mode != TABSBlobOpenMode::Read) CheckEditing();
  return std::make_unique<TABSBlobStream>(*FCursor, field.FieldNo(), mode);
}

void TABSDataSet::GetFieldValue(int32_t fieldNo, TABSVariant& value) {
  CheckActive(10075);
  if (fieldNo < 0 || fieldNo >= FieldCount()) {
    throw EABSException(10000, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, FieldCount()});
  }
  // The index here is a position in the field list (after any projection), unlike LoadValue's
  // cursor field number.
  value = FFields[size_t(fieldNo)]->Value();
}

void TABSDataSet::SetFieldValue(int32_t fieldNo, const TABSVariant& value) {
  CheckActive(10075);
  if (fieldNo < 0 || fieldNo >= FieldCount()) {
    throw EABSException(10004, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, FieldCount()});
  }
  FFields[size_t(fieldNo)]->SetValue(value);
}

void TABSDataSet::SetCondition(TABSScanExpression* condition, bool standOnFirst) {
  CheckBrowseMode();
  // Only the condition changes; the installed filter is passed back unchanged. Without
  // standOnFirst, the buffer still holds the record read before.
  FCursor->SetFilterExpressions(FCursor->FilterExpression(), condition);
  if (standOnFirst) First();
}

// ---- Navigation ----

int32_t TABSDataSet::ReadRecord(TABSGetRecordMode mode) {
  // Results 0 to 3 are accepted; anything else throws. Only 0 counts as a record read, and only
  // then are calculated fields computed. Callers treat any other value as no row.
  const int32_t result = FCursor->GetRecord(mode);
  if (result < 0 || result > 3) throw EABSException(10026, "Cannot retreive record");
  if (result == 0) CalculateFields(FBuffer.Data());
  return result;
}

void TABSDataSet::CheckBrowseMode() {
  CheckActive(10029);
  CheckNotCalculating();
  // A pending edit or insert is posted before any move, so navigation can throw errors from Post.
  if (FState == dsEdit || FState == dsInsert) Post();
}

void TABSDataSet::First() {
  CheckBrowseMode();
  FCursor->First();
  FBof = true;
  // FEof ends true when no first row could be read, so an empty dataset has both ends set.
  FEof = ReadRecord(grmNext) != 0;
  NotifyFollowers();
}

void TABSDataSet::Last() {
  CheckBrowseMode();
  FCursor->Last();
  FEof = true;
  FBof = ReadRecord(grmPrior) != 0;
  NotifyFollowers();
}

bool TABSDataSet::StepNext() {
  // At the end no read is tried.
  if (FEof) return false;
  if (ReadRecord(grmNext) == 0) {
    FBof = false;
    return true;
  }
  // Past the end: stand on the last row again.
  FEof = true;
  // The buffer is left holding the last row. If even that read fails, the dataset is empty and
  // both ends are set.
  if (ReadRecord(grmPrior) != 0) FBof = true;
  return false;
}

bool TABSDataSet::StepPrior() {
  if (FBof) return false;
  if (ReadRecord(grmPrior) == 0) {
    FEof = false;
    return true;
  }
  // The mirror image of StepNext: the buffer is left on the first row, and an empty dataset sets
  // both ends.
  FBof = true;
  if (ReadRecord(grmNext) != 0) FEof = true;
  return false;
}

void TABSDataSet::Next() {
  CheckBrowseMode();
  // Followers are told only when the dataset actually moved.
  if (StepNext()) NotifyFollowers();
}

void TABSDataSet::Prior() {
  CheckBrowseMode();
  if (StepPrior()) NotifyFollowers();
}

int32_t TABSDataSet::MoveBy(int32_t distance) {
  CheckBrowseMode();
  int32_t moved = 0;
  // Only one of the two loops runs. For example, MoveBy(5) with three rows after the current one
  // returns 3 and leaves FEof set.
  while (distance > 0 && StepNext()) {
    --distance;
    ++moved;
  }
  while (distance < 0 && StepPrior()) {
    ++distance;
    --moved;
  }
  if (moved != 0) NotifyFollowers();
  return moved;
}

int64_t TABSDataSet::RecordCount() const { return Active() ? FCursor->GetRecordCount() : 0; }

int64_t TABSDataSet::RecNo() const {
  // -1 means no row number: the dataset is closed, empty, or on a new record not yet posted.
  if (!Active() || IsEmpty()) return -1;
  if (FState == dsInsert) return -1;
  return FCursor->GetRecNo();
}

void TABSDataSet::SetRecNo(int64_t recNo) {
  CheckBrowseMode();
  FCursor->SetRecNo(recNo);
  // If the cursor did not land on a row, the dataset falls back to the first row.
  ReadCurrentOrFirst();
  NotifyFollowers();
}

void TABSDataSet::SetFound() { FBof = FEof = false; }

void TABSDataSet::ReadCurrentOrFirst() {
  // Re-reads the row the cursor stands on, which also refreshes calculated fields. If the cursor
  // is at an end or the read fails, it falls back to First.
  if (!FCursor->IsBOF && !FCursor->IsEOF && ReadRecord(grmCurrent) == 0) {
    SetFound();
  } else {
    First();
  }
}

TABSBookmark TABSDataSet::GetBookmark() const {
  // Returns an invalid bookmark when there is no stored row to mark.
  if (!Active() || IsEmpty() || FState == dsInsert) return {};
  return {FCursor->RecordID, true};
}

bool TABSDataSet::BookmarkValid(const TABSBookmark& bookmark) {
  if (!Active() || !bookmark.Valid) return false;
  const TABSBookmark here = GetBookmark();
  // The probe moves the cursor and refills the buffer. It then goes back to the previous row, or
  // to the first row when there was none, without telling followers.
  FCursor->RecordID = bookmark.RecordID;
  FCursor->IsBOF = FCursor->IsEOF = false;
  const bool valid = ReadRecord(grmCurrent) == 0;
  // Back to where the dataset stood.
  if (here.Valid) {
    FCursor->RecordID = here.RecordID;
    FCursor->IsBOF = FCursor->IsEOF = false;
    ReadRecord(grmCurrent);
  } else {
    First();
  }
  return valid;
}

void TABSDataSet::GotoBookmark(const TABSBookmark& bookmark) {
  CheckBrowseMode();
  // An invalid bookmark, or one whose row cannot be read, throws "Record not found".
  if (!bookmark.Valid || !BookmarkValid(bookmark)) throw EDatabaseError("Record not found");
  FCursor->RecordID = bookmark.RecordID;
  FCursor->IsBOF = FCursor->IsEOF = false;
  ReadRecord(grmCurrent);
  SetFound();
  NotifyFollowers();
}

// ---- Editing ----

void TABSDataSet::Insert() {
  CheckBrowseMode();
  // The bookmark lets Cancel return to this row.
  FInsertReturn = GetBookmark();
  // The buffer is initialized before BeginInsert. If the engine refuses, the current row is read
  // back in.
  FCursor->InitRecord(FBuffer.Data(), true);
  try {
    const int32_t outcome = FCursor->BeginInsert();
    CheckEngineResult(outcome, FCursor->ResultText());
  } catch (...) {
    ReadCurrentOrFirst();
    throw;
  }
  // NewRecordInitialized runs in dsInsert, so its writes pass CheckEditing. DataFieldChanged then
  // computes calculated fields for the new record.
  FState = dsInsert;
  NewRecordInitialized();
  DataFieldChanged();
  NotifyFollowers();
}

void TABSDataSet::Edit() {
  CheckActive(10029);
  CheckNotCalculating();
  if (FState == dsEdit || FState == dsInsert) return;
  // Editing an empty dataset becomes an insert.
  if (IsEmpty()) {
    Insert();
    return;
  }
  // Only the stored record bytes (RecordSize) are kept, not the calculated area. The copy is
  // dropped if the engine refuses the edit.
  FOldValues.assign(FBuffer.Data(), FBuffer.Data() + FCursor->RecordSize());
  try {
    const int32_t outcome = FCursor->BeginEdit();
    CheckEngineResult(outcome, FCursor->ResultText());
  } catch (...) {
    FOldValues.clear();
    throw;
  }
  FState = dsEdit;
}

void TABSDataSet::Post() {
  CheckActive(10029);
  if (FState != dsEdit && FState != dsInsert) throw EABSException(10030, "Dataset is not in insert or edit mode");
  // This is checked after the mode check. If the engine rejects the post, CheckEngineResult throws
  // before the state changes, so the dataset stays in edit or insert and can be corrected or
  // cancelled.
  if (FReadOnly) throw EABSException(10032, "Dataset is in read only mode");
  const int32_t outcome = FCursor->PostRecord();
  CheckEngineResult(outcome, FCursor->ResultText());
  FState = dsBrowse;
  FOldValues.clear();
  ReadCurrentOrFirst();
  NotifyFollowers();
}

void TABSDataSet::Cancel() {
  // Cancel outside edit or insert is silent.
  if (!Active() || (FState != dsEdit && FState != dsInsert)) return;
  const TDataSetState state = FState;
  FCursor->FreeBlobs();
  const int32_t result = FCursor->CancelEdit();
  FState = dsBrowse;
  FOldValues.clear();
  // A cancelled insert returns to the row that was current before Insert.
  if (state == dsInsert && FInsertReturn.Valid) {
    FCursor->RecordID = FInsertReturn.RecordID;
    FCursor->IsBOF = FCursor->IsEOF = false;
  }
  ReadCurrentOrFirst();
  NotifyFollowers();
  // The engine's result is checked only after the dataset is back in browse on a re-read row, so
  // an error still leaves browse mode.
  CheckEngineResult(result, FCursor->ResultText());
}

void TABSDataSet::Delete() {
  // Read-only is refused before anything else. An unposted insert is cancelled instead of deleted.
  CheckActive(10068);
  CheckNotCalculating();
  if (FReadOnly) throw EABSException(10069, "Dataset is in read only mode");
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (IsEmpty()) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  const int32_t outcome = FCursor->DeleteRecord();
  CheckEngineResult(outcome, FCursor->ResultText());
  FState = dsBrowse;
  FOldValues.clear();
  // The cursor stands on the row after the deleted one, or after the last.
  if (!FCursor->IsBOF && !FCursor->IsEOF && ReadRecord(grmCurrent) == 0) {
    SetFound();
  } else {
    Last();
  }
  NotifyFollowers();
}

// ---- Filters and searches ----

std::unique_ptr<TABSExpression> TABSDataSet::MakeFilter() const {
  auto expression = std::make_unique<TABSExpression>();
  // Partial compare is on unless foNoPartialCompare is set; case-insensitive compare only with
  // foCaseInsensitive.
  expression->ParseFilter(*FCursor, FFilter, (FFilterOptions & foNoPartialCompare) == 0,
                          (FFilterOptions & foCaseInsensitive) != 0);
  return expression;
}

void TABSDataSet::ApplyFilter() {
  if (!Active()) return;
  CheckBrowseMode();
  std::unique_ptr<TABSExpression> expression;
  // A parse error throws here, before the cursor's filter changes. With Filtered off or a blank
  // text, nullptr takes any filter off.
  if (FFiltered && !IsBlank(FFilter)) expression = MakeFilter();
  FCursor->SetFilterExpressions(expression.get(), FCursor->ConditionExpression());
  // The old expression is freed only after the cursor has switched to the new one.
  FFilterExpression = std::move(expression);
  // The callback is installed only when filtering is on and OnFilterRecord is set; otherwise any
  // old callback is cleared.
  if (FFiltered && OnFilterRecord) {
    FCursor->SetFilterCallback([this](const uint8_t* record) {
      bool accept = true;
      if (!FCalcOffsets.empty()) {
        // The event sees the calculated fields too, computed for a copy of the record.
        std::copy_n(record, FCursor->RecordSize(), FFilterCalcBuffer.Data());
        CalculateFields(FFilterCalcBuffer.Data());
        record = FFilterCalcBuffer.Data();
      }
      // While the event runs, the fields read this record; FFilterRecord is cleared on both the
      // normal and the error path.
      FFilterRecord = record;
      try {
        OnFilterRecord(*this, accept);
      } catch (...) {
        FFilterRecord = nullptr;
        throw;
      }
      FFilterRecord = nullptr;
      return accept;
    });
  } else {
    FCursor->SetFilterCallback({});
  }
  // The dataset moves to the first row that passes.
  First();
}

bool TABSDataSet::Locate(std::string_view keyFields, std::span<const TABSVariant> keyValues, TLocateOptions options) {
  if (!Active()) throw EABSException(10271, "Cannot perform LOCATE on a closed dataset");
  CheckBrowseMode();
  TABSExpression condition;
  // loPartialKey and loCaseInsensitive select partial and case-insensitive matching for the parsed
  // key condition.
  condition.ParseLocate(*FCursor, keyFields, keyValues, (options & loPartialKey) != 0,
                        (options & loCaseInsensitive) != 0);
  const TABSBookmark here = GetBookmark();
  // On a match the cursor's buffer holds the found row, so calculated fields are computed for it
  // before followers are told.
  if (FCursor->LocateRecord(condition)) {
    CalculateFields(FBuffer.Data());
    SetFound();
    NotifyFollowers();
    return true;
  }
  // The search may have read other records into the buffer.
  if (here.Valid) {
    FCursor->RecordID = here.RecordID;
    FCursor->IsBOF = FCursor->IsEOF = false;
  }
  ReadCurrentOrFirst();
  return false;
}

bool TABSDataSet::Locate(std::string_view keyField, const TABSVariant& keyValue, TLocateOptions options) {
  return Locate(keyField, std::span<const TABSVariant>(&keyValue, 1), options);
}

// Searches with the filter text whether or not Filtered is on. When it is off, a parsed copy is
// installed only for the search.
bool TABSDataSet::FindWithFilter(bool fromStart, bool forward) {
  CheckBrowseMode();
  if (IsBlank(FFilter)) {
    // Without a filter every row passes: the search is a plain move.
    if (fromStart) {
      if (forward) {
        First();
      } else {
        Last();
      }
      return !IsEmpty();
    }
    return forward ? StepNext() : StepPrior();
  }
  const TABSBookmark here = GetBookmark();
  std::unique_ptr<TABSExpression> searchFilter;
  if (!FFiltered) searchFilter = MakeFilter();
  TABSScanExpression* const oldFilter = FCursor->FilterExpression();
  if (searchFilter) FCursor->SetFilterExpressions(searchFilter.get(), FCursor->ConditionExpression());
  bool found = false;
  try {
    if (fromStart) {
      if (forward) {
        FCursor->First();
      } else {
        FCursor->Last();
      }
    }
    found = ReadRecord(forward ? grmNext : grmPrior) == 0;
    // The found row's ID is taken before the dataset's own filter is restored.
    const TABSRecordID foundID = FCursor->RecordID;
    if (searchFilter) FCursor->SetFilterExpressions(oldFilter, FCursor->ConditionExpression());
    if (found) {
      FCursor->RecordID = foundID;
    } else if (here.Valid) {
      FCursor->RecordID = here.RecordID;
    }
    FCursor->IsBOF = FCursor->IsEOF = false;
    if (found || here.Valid) {
      // The final read happens under the dataset's own filter. Without a found row or a previous
      // row, the dataset goes to the first row.
      ReadCurrentOrFirst();
    } else {
      First();
    }
  } catch (...) {
    // The dataset's own filter is put back before the error propagates.
    if (searchFilter) FCursor->SetFilterExpressions(oldFilter, FCursor->ConditionExpression());
    throw;
  }
  if (found) NotifyFollowers();
  return found;
}

// The From-start searches start at an end and step inwards; Next and Prior step from the current
// row.
bool TABSDataSet::FindFirst() { return FindWithFilter(true, true); }
bool TABSDataSet::FindNext() { return FindWithFilter(false, true); }
bool TABSDataSet::FindPrior() { return FindWithFilter(false, false); }
bool TABSDataSet::FindLast() { return FindWithFilter(true, false); }

// ---- Ranges ----

const TABSIndexDef& TABSDataSet::CurrentIndex() const {
  const TABSIndexDef* index = FCursor->IndexDefs.Find(FCursor->CurrentIndexName());
  // Throws when no index is selected or its name is not among the index definitions.
  if (FCursor->CurrentIndexName().empty() || index == nullptr) throw EDatabaseError("No index currently active");
  return *index;
}

std::vector<uint8_t> TABSDataSet::MakeKey(std::span<const TABSVariant> values) {
  const TABSIndexDef& index = CurrentIndex();
  // Fewer values than index columns makes a partial key. For example, an index on (Last, First)
  // with ["Smith"] fills only Last, and the caller passes a column count of 1.
  if (values.size() > index.Columns.size()) {
    throw EABSException(10321, "Error - different lists length. L1 = %d, L2 = %d",
                        {int32_t(values.size()), int32_t(index.Columns.size())});
  }
  // The key is a whole record buffer, with each value stored in its index column's slot.
  std::vector<uint8_t> key(size_t(FCursor->RecordBufferSize()), 0);
  FCursor->InitRecord(key.data(), false);
  for (size_t i = 0; i < values.size(); ++i) {
    const int32_t fieldNo = FCursor->FieldDefs.IndexOf(index.Columns[i].Name);
    if (fieldNo < 0) throw EABSException(10323, "Cannot find field %s", {index.Columns[i].Name});
    StoreValue(fieldNo, values[i], key.data());
  }
  return key;
}

void TABSDataSet::SetRange(std::span<const TABSVariant> startValues, std::span<const TABSVariant> endValues) {
  ApplyRange(startValues, endValues, false);
}

void TABSDataSet::ApplyRange(std::span<const TABSVariant> startValues, std::span<const TABSVariant> endValues,
                             bool exclusive) {
  CheckBrowseMode();
  // Called only so that a missing index throws before any key is built.
  CurrentIndex();
  auto bound = [&](std::span<const TABSVariant> values) {
    TABSCursorRangeKey key;
    // An empty list gives a default key, which is passed to the cursor as that bound.
    if (values.empty()) return key;
    key.Key = MakeKey(values);
    key.KeyColumnCount = int32_t(values.size());
    // The same exclusive flag applies to both bounds; SetRange always passes false.
    key.Exclusive = exclusive;
    return key;
  };
  FCursor->SetRange(bound(startValues), bound(endValues));
  First();
}

bool TABSDataSet::FindKey(std::span<const TABSVariant> keyValues, bool nearest) {
  CheckBrowseMode();
  FCursor->SearchKey = MakeKey(keyValues);
  FCursor->SearchKeyColumnCount = int32_t(keyValues.size());
  const TABSBookmark here = GetBookmark();
  // Nearest accepts the first key greater than or equal to the search key; otherwise only an equal
  // key matches.
  if (FCursor->FindKey(nearest ? ictGreaterOrEqual : ictEqual)) {
    CalculateFields(FBuffer.Data());
    SetFound();
    NotifyFollowers();
    return true;
  }
  // With nearest and no greater-or-equal key, every key is smaller and the dataset stands on the
  // last row.
  if (nearest) {
    // Every key is smaller: the last row is the nearest.
    Last();
    return false;
  }
  // An exact miss returns to the row the dataset stood on.
  if (here.Valid) {
    FCursor->RecordID = here.RecordID;
    FCursor->IsBOF = FCursor->IsEOF = false;
  }
  ReadCurrentOrFirst();
  return false;
}

void TABSDataSet::CancelRange() {
  CheckBrowseMode();
  // Removes both bounds; the dataset then stands on the first row of the whole index.
  FCursor->ClearRange();
  First();
}
