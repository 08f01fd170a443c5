// Fuzz target: whole SQL texts run against a small database. A database file with three
// tables (PEOPLE with an auto-increment key, a unique index and a BLOB column; ORDERS
// joined to it; and the whitelist table DOZO keyed on sender and recipient), a handful
// of rows each with NULLs and mixed case, is made once per process through SQL itself.
// Each input is copied into a fresh file of that database and run as one text through
// the SQL processor with two bound parameters; every row of the result is read.
//
// The first input byte chooses whether the text runs inside a transaction (rolled back
// afterwards) and on the single- or multi-user file; the rest is the SQL text.
// Engine errors are the expected outcome of most inputs; a crash, hang, sanitizer
// report or any exception other than the system's own errors is a finding. Lock waits are cut to
// one try, so that no input can wait.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/ABSDataSet.h"
#include "engine/client/ABSDatabase.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/types/ABSExcept.h"
#include "support/FuzzScratchFile.h"

namespace {

constexpr const char* kSetUp =
    "CREATE TABLE PEOPLE (ID AUTOINC, NAME VARCHAR(30) NOT NULL, AGE INTEGER, BORN DATE, NOTE MEMO, "
    "PHOTO BLOB BLOBCOMPRESSIONALGORITHM ZLIB, PRIMARY KEY (ID), UNIQUE INDEX (NAME NOCASE));"
    "CREATE TABLE ORDERS (ORDERNO INTEGER, PERSON INTEGER, AMOUNT FLOAT, PAID LOGICAL, STAMP TIMESTAMP);"
    "CREATE INDEX BY_PERSON ON ORDERS (PERSON, AMOUNT DESC);"
    "CREATE TABLE DOZO (DOZO_SENDER_EMAIL VARCHAR(100), DOZO_RECIPIENT_EMAIL VARCHAR(100), "
    "DOZO_LASTHIT TIMESTAMP, PRIMARY KEY (DOZO_SENDER_EMAIL, DOZO_RECIPIENT_EMAIL));"
    "INSERT INTO PEOPLE (NAME, AGE, BORN, NOTE) VALUES ('Ann', 31, '1994-03-07', 'first');"
    "INSERT INTO PEOPLE (NAME, AGE, BORN, NOTE) VALUES ('bob', NULL, NULL, NULL);"
    "INSERT INTO PEOPLE (NAME, AGE, BORN, NOTE) VALUES ('Cy', 45, '1980-12-31', 'x%_y');"
    "INSERT INTO PEOPLE (NAME, AGE) VALUES ('dee', 31);"
    "INSERT INTO ORDERS VALUES (1, 1, 10.5, TRUE, '2024-01-02 03:04:05');"
    "INSERT INTO ORDERS VALUES (2, 1, NULL, FALSE, NULL);"
    "INSERT INTO ORDERS VALUES (3, 3, -2, NULL, '1999-12-31 23:59:59');"
    "INSERT INTO ORDERS VALUES (4, 9, 0, TRUE, NULL);"
    "INSERT INTO DOZO VALUES ('a@x.org', 'me@here.net', '2024-05-01 10:00:00');"
    "INSERT INTO DOZO VALUES ('A@X.org', 'me@here.net', NULL);"
    "INSERT INTO DOZO VALUES ('b@y.com', 'you@there.com', '2023-01-01 00:00:00');";

class Harness {
 public:
  Harness() {
    RunSetUp();
    std::ifstream file(FScratch.Path(), std::ios::binary);
    FTemplate.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (FTemplate.empty()) __builtin_trap();
  }

  void Run(std::string_view sql, bool inTransaction, bool multiUser) {
    FScratch.Write(reinterpret_cast<const uint8_t*>(FTemplate.data()), FTemplate.size());
    TABSDatabase database;
    Open(database, multiUser);
    try {
      if (inTransaction) database.StartTransaction();
      TABSLocalSQLProcessor processor(database);
      processor.LockTimings = TABSSQLLockTimings{1, 0, 1, 0};
      processor.SetSQL(std::string(sql));
      processor.Params().AddParam().SetAsString("%x%");
      processor.Params().Items(0).SetName("Sender");
      processor.Params().AddParam().SetAsInteger(31);
      processor.Params().Items(1).SetName("Age");
      if (TABSDataSet* result = processor.ExecuteSQL()) ReadAll(*result);
    } catch (const Exception&) {
    }
    try {
      if (database.InTransaction()) database.Rollback();
    } catch (const Exception&) {
    }
  }

 private:
  void RunSetUp() {
    std::remove(FScratch.Path().c_str());
    TABSDatabase database;
    database.SetDatabaseName(kDatabaseName);
    database.SetDatabaseFileName(FScratch.Path());
    database.SetSilentMode(true);
    database.CreateDatabase();
    database.Open();
    TABSLocalSQLProcessor processor(database);
    processor.SetSQL(kSetUp);
    processor.ExecuteSQL();
    database.Close();
  }

  void Open(TABSDatabase& database, bool multiUser) const {
    database.SetDatabaseName(kDatabaseName);
    database.SetDatabaseFileName(FScratch.Path());
    database.SetSilentMode(true);
    database.SetMultiUser(multiUser);
    database.Open();
  }

  static void ReadAll(TABSDataSet& result) {
    TABSVariant value;
    for (result.First(); !result.Eof(); result.Next())
      for (int32_t i = 0; i < result.FieldCount(); ++i) result.GetFieldValue(i, value);
  }

  static constexpr const char* kDatabaseName = "FuzzSQL";
  fuzz::ScratchFile FScratch{"sql-statements"};
  std::string FTemplate;
};

Harness& TheHarness() {
  static Harness harness;
  return harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choices = data[0];
  const std::string_view sql(reinterpret_cast<const char*>(data + 1), size - 1);
  TheHarness().Run(sql, (choices & 1) != 0, (choices & 2) != 0);
  return 0;
}
