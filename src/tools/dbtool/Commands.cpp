// Creating goes through the same routine the database layer uses for a new file. The
// description and the table list open the file read-only and shared, so they can be run
// beside the programs that use the database; the description reads the header, the
// internal files and one page header (or allocation bit) per page, and never writes. The
// repair is the database component's, run silent.
#include "tools/dbtool/Commands.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/storage/file/ABSDatabaseFreeSpaceManager.h"
#include "engine/storage/internal/ABSDatabaseInternals.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "platform/Locale.h"
#include "tools/dbtool/ProgressLine.h"

namespace dbtool {

namespace {

// JSON text of an 8-bit stored text: ASCII as it is, everything else through the code
// page as \u escapes, so the output is plain ASCII whatever the names hold.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  char escape[8];
  for (char16_t c : platform::AnsiToWide(text)) {
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
      out += escape;
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string PageTypeKey(uint16_t pageType) {
  if (pageType <= kABSPageTypeLast) return std::string(ABSPageTypeName(pageType));
  return "unknown(" + std::to_string(pageType) + ")";
}

// Pages per type name: map pages and used pages by their stored type, the rest as free.
std::map<std::string, int64_t> CountPageTypes(TABSDiskPageManager& manager) {
  std::map<std::string, int64_t> counts;
  const TABSDatabaseHeader& header = manager.Header();
  TABSDatabaseFreeSpaceManager& maps = *manager.FreeSpaceManager();
  const int32_t dataSize = manager.PageDataSize();
  std::vector<uint8_t> pfsData(static_cast<size_t>(dataSize));
  int32_t loadedPfsPageNo = -1;
  for (int32_t pageNo = 0; pageNo < header.TotalPageCount; ++pageNo) {
    bool used = maps.IsMapPage(pageNo);
    if (!used && pageNo <= header.HighestUsedPage) {
      const int32_t pfsPageNo = maps.PfsPageNoOf(pageNo);
      if (pfsPageNo != loadedPfsPageNo) {
        manager.ReadPagePart(pfsData.data(), pfsPageNo, dataSize, kABSPageHeaderSize);
        loadedPfsPageNo = pfsPageNo;
      }
      const int32_t bit = pageNo % maps.PagesPerPfsPage();
      used = (pfsData[size_t(bit / 8)] >> (bit % 8)) & 1;
    }
    if (!used) {
      ++counts["free"];
      continue;
    }
    uint8_t type[2];
    manager.ReadPagePart(type, pageNo, sizeof type, kABSPageOffsetType);
    ++counts[PageTypeKey(le::LoadU16(type))];
  }
  return counts;
}

// The file opened read-only and shared with its internal files, without a session.
struct ReadOnlyDatabase {
  explicit ReadOnlyDatabase(const InfoOptions& options) {
    bool multiUser = true;
    bool readOnly = true;
    Manager.OpenDatabaseFile(options.File, TABSPassword{options.Password, 0}, multiUser, false, RepairNeeded,
                             readOnly);
    Internals.Open(true);
  }

  TABSDiskPageManager Manager;
  TABSDatabaseInternals Internals{Manager};
  bool RepairNeeded = false;
};

}  // namespace

void RunCreate(const CreateOptions& options) {
  TABSDatabaseInternals::CreateDatabase(options.File, TABSPassword{options.Password, options.Cipher},
                                        options.PagesPerExtent, options.PageSize, options.MaxConnections);
}

std::vector<std::string> ListTables(const InfoOptions& options) {
  ReadOnlyDatabase database(options);
  std::vector<std::string> names;
  database.Internals.TableList().ListTables([&names](const std::string& name) { names.push_back(name); });
  return names;
}

std::string DescribeDatabase(const InfoOptions& options) {
  ReadOnlyDatabase database(options);
  TABSDiskPageManager& manager = database.Manager;
  TABSDatabaseInternals& internals = database.Internals;
  const bool repairNeeded = database.RepairNeeded;

  const TABSDatabaseHeader& header = manager.Header();
  std::string json = "{";
  auto field = [&json](const char* name, const std::string& value) {
    if (json.size() > 1) json += ", ";
    json += "\"";
    json += name;
    json += "\": " + value;
  };
  field("signature", JsonString(std::string(header.SignatureText())));
  field("base_offset", std::to_string(manager.BaseOffset()));
  field("version", JsonNumber(header.Version));
  field("page_size", std::to_string(header.PageSize));
  field("pages_per_extent", std::to_string(header.PageCountInExtent));
  field("total_pages", std::to_string(header.TotalPageCount));
  field("highest_used_page", std::to_string(header.HighestUsedPage));
  field("header_change_count", std::to_string(header.HeaderChangeCount));
  field("file_state", std::to_string(header.FileState));
  field("needs_repair", repairNeeded ? "true" : "false");
  field("encrypted", manager.Encrypted() ? "true" : "false");
  field("cipher", manager.Encrypted() ? std::to_string(manager.EncryptionBlock().CipherId) : "null");
  field("max_connections", std::to_string(internals.MaxConnections()));

  std::string tables = "[";
  for (const TABSTableListEntry& table : internals.TableList().Tables()) {
    if (tables.size() > 1) tables += ", ";
    tables += JsonString(table.TableName);
  }
  field("tables", tables + "]");

  std::string pageTypes = "{";
  for (const auto& [name, count] : CountPageTypes(manager)) {
    if (pageTypes.size() > 1) pageTypes += ", ";
    pageTypes += JsonString(name) + ": " + std::to_string(count);
  }
  field("page_types", pageTypes + "}");
  return json + "}";
}

void RunRepair(const InfoOptions& options, std::FILE* progress) {
  TABSDatabase database;
  database.SetDatabaseName("Repair");
  database.SetDatabaseFileName(options.File);
  database.SetPassword(options.Password);
  database.SetSilentMode(true);
  ProgressLine progressLine(progress, 100, [](int64_t done) { return "Repairing: " + std::to_string(done) + "%"; });
  database.OnRepairProgress = [&progressLine](TABSDatabase&, int32_t PercentDone, bool&) {
    progressLine.Update(PercentDone);
  };
  std::string errorText;
  if (!database.RepairDatabase(errorText)) throw EDatabaseError(errorText);
  progressLine.Finish();
}

}  // namespace dbtool
