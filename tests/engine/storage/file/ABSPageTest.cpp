// Page buffers: the initial header byte for byte, header fields at their offsets, buffer
// enlargement (owned and borrowed storage), the page controller, and page type names.
#include "engine/storage/file/ABSPage.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/InMemoryPageManager.h"
#include "engine/types/ABSExcept.h"

namespace {

// AllocBuffer gives an owned buffer of the manager's page size, holding the initial header
// followed by zeros.
TEST(TABSPage, AllocatedBufferIsZeroFilledWithTheInitialHeader) {
  InMemoryPageManager manager;
  TABSPage page(manager);
  page.AllocBuffer();
  ASSERT_NE(page.PageBuffer(), nullptr);
  ASSERT_EQ(page.BufferSize(), InMemoryPageManager::kPageSize);
  EXPECT_TRUE(page.OwnsBuffer());

  // Each −1 field is stored as four 0xFF bytes. The array spans exactly kABSPageHeaderSize bytes.
  const std::array<uint8_t, kABSPageHeaderSize> expected = {
      'A',  'B',  'S',  'P',          // signature
      0,    0,    0,    0,            // change counter
      0,    0,                        // type
      0xFF, 0xFF, 0xFF, 0xFF,         // next page -1
      0,    0,    0,    0,            // data CRC
      0,    0,    0,    0,            // reserved, cipher id, reserved
      0xFF, 0xFF, 0xFF, 0xFF,         // owner table -1
      0xFF, 0xFF, 0xFF, 0xFF,         // reserved -1
      0,    0,                        // reserved 0
      0,    0,    0,    0, 0, 0, 0, 0  // reserved
  };
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), page.PageBuffer()));
  for (int32_t i = kABSPageHeaderSize; i < page.BufferSize(); ++i) ASSERT_EQ(page.PageBuffer()[i], 0) << i;
  EXPECT_EQ(page.Signature(), kABSPageSignature);
  // Data starts right after the header, so the data size is the page size minus the header size.
  EXPECT_EQ(page.PageData(), page.PageBuffer() + kABSPageHeaderSize);
  EXPECT_EQ(page.PageDataSize(), InMemoryPageManager::kPageSize - kABSPageHeaderSize);
}

TEST(TABSPage, HeaderFieldsAreLittleEndianAtTheirOffsets) {
  InMemoryPageManager manager;
  TABSPage page(manager);
  page.AllocBuffer();
  // Each field gets distinct byte values, which exposes the byte order: each multi-byte field is
  // stored lowest byte first. For example, 0x11223344 appears at offsets 4 to 7 as 44 33 22 11.
  page.SetPageChangeCount(0x11223344);
  page.SetPageType(0x0A0B);
  page.SetNextPageNo(0x01020304);
  page.SetDataCRC(0xA1B2C3D4);
  page.SetCipherId(7);
  // −2 as a 32-bit little-endian value is FE FF FF FF.
  page.SetOwnerTableId(-2);
  const uint8_t* b = page.PageBuffer();
  EXPECT_EQ(std::vector<uint8_t>(b + 4, b + 8), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(std::vector<uint8_t>(b + 8, b + 10), (std::vector<uint8_t>{0x0B, 0x0A}));
  EXPECT_EQ(std::vector<uint8_t>(b + 10, b + 14), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(std::vector<uint8_t>(b + 14, b + 18), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
  EXPECT_EQ(b[20], 7);
  EXPECT_EQ(std::vector<uint8_t>(b + 22, b + 26), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(page.PageChangeCount(), 0x11223344);
  EXPECT_EQ(page.PageType(), 0x0A0B);
  EXPECT_EQ(page.NextPageNo(), 0x01020304);
  EXPECT_EQ(page.DataCRC(), 0xA1B2C3D4u);
  EXPECT_EQ(page.CipherId(), 7);
  EXPECT_EQ(page.OwnerTableId(), -2);
}

TEST(TABSPage, PagesWithoutHeaderGetNoInitialHeader) {
  // With this manager the page reports no header. The buffer is all zeros, and the data covers the
  // whole page.
  InMemoryPageManager manager(0);
  TABSPage page(manager);
  page.AllocBuffer();
  EXPECT_FALSE(page.HasHeader());
  for (int32_t i = 0; i < page.BufferSize(); ++i) ASSERT_EQ(page.PageBuffer()[i], 0) << i;
  EXPECT_EQ(page.PageDataSize(), InMemoryPageManager::kPageSize);
}

TEST(TABSPage, EnlargeKeepsContentAndRefusesBadRequests) {
  InMemoryPageManager manager;
  TABSPage page(manager);
  // Before AllocBuffer there is no buffer, so enlarging it is refused with 20038.
  ExpectABSError(20038, [&] { page.EnlargeBuffer(300); }, "Invalid page buffer. Buffer is Nil - Native error: 20038");
  page.AllocBuffer();
  page.PageData()[0] = 0x5A;
  // A size below the page size is refused with 20039. A size at the page size but below the
  // current buffer is accepted later and keeps the larger buffer.
  ExpectABSError(20039, [&] { page.EnlargeBuffer(InMemoryPageManager::kPageSize - 1); },
             "Invalid page modification - Native error: 20039");
  // Enlarging keeps the old content, including the data byte and the signature, and zero-fills the
  // 20 added bytes.
  page.EnlargeBuffer(InMemoryPageManager::kPageSize + 20);
  EXPECT_EQ(page.BufferSize(), InMemoryPageManager::kPageSize + 20);
  EXPECT_EQ(page.PageData()[0], 0x5A);
  EXPECT_EQ(page.Signature(), kABSPageSignature);
  EXPECT_EQ(page.PageBuffer()[InMemoryPageManager::kPageSize + 19], 0);
  // Asking for less than it already has keeps the larger buffer.
  page.EnlargeBuffer(InMemoryPageManager::kPageSize);
  EXPECT_EQ(page.BufferSize(), InMemoryPageManager::kPageSize + 20);
}

TEST(TABSPage, EnlargingABorrowedBufferCopiesItIntoAnOwnedOne) {
  InMemoryPageManager manager;
  std::vector<uint8_t> storage(InMemoryPageManager::kPageSize, 0x33);
  TABSPage page(manager);
  // The page borrows caller storage filled with 0x33 and does not own it.
  page.SetExternalBuffer(storage.data());
  EXPECT_FALSE(page.OwnsBuffer());
  // Even at the same size: a borrowed buffer must not be changed beyond the page.
  page.EnlargeBuffer(InMemoryPageManager::kPageSize);
  EXPECT_TRUE(page.OwnsBuffer());
  EXPECT_NE(page.PageBuffer(), storage.data());
  // Writing to the owned copy leaves the borrowed storage unchanged, while the copy kept the
  // original bytes.
  page.PageBuffer()[0] = 0x44;
  EXPECT_EQ(storage[0], 0x33);
  EXPECT_EQ(page.PageBuffer()[1], 0x33);
}

TEST(TABSPageController, ReachesThePageThroughIt) {
  InMemoryPageManager manager;
  TABSPage page(manager);
  page.AllocBuffer();
  // The controller acts on the page it wraps. Its setters and EnlargeBuffer change the page
  // itself, and its data pointer and sizes match the page's.
  TABSPageController controller(page);
  controller.SetPageNo(17);
  controller.SetDirty(true);
  EXPECT_EQ(page.PageNo(), 17);
  EXPECT_TRUE(page.Dirty());
  EXPECT_EQ(controller.PageData(), page.PageBuffer() + kABSPageHeaderSize);
  EXPECT_EQ(controller.PageDataSize(), InMemoryPageManager::kPageSize - kABSPageHeaderSize);
  EXPECT_EQ(controller.PageSize(), InMemoryPageManager::kPageSize);
  controller.EnlargeBuffer(InMemoryPageManager::kPageSize + 8);
  EXPECT_EQ(page.BufferSize(), InMemoryPageManager::kPageSize + 8);
}

TEST(ABSPageTypeName, NamesEveryTypeAndRefusesTheRest) {
  // The names are indexed by type number from 0 to 12. Type 13 and kABSAnyPageType are both
  // refused with 30382.
  const std::array<const char*, 13> names = {
      "Unknown Page",       "Empty Page",           "EAM Page",       "PFS Page",
      "FileSystemDirectory Page", "ActiveSessionList Page", "TableList Page", "TableLocks Page",
      "TableMetaData Page", "TableMostUpdated Page", "TableRecord Page", "TableBlob Page",
      "TableIndex Page"};
  for (uint16_t type = 0; type < names.size(); ++type) EXPECT_EQ(ABSPageTypeName(type), names[type]);
  ExpectABSError(30382, [] { ABSPageTypeName(13); }, "Unknown Page Type: (13) - Native error: 30382");
  ExpectABSError(30382, [] { ABSPageTypeName(kABSAnyPageType); });
}

}  // namespace
