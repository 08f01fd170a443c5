// Whitelist rows from word lists and a counter-based hash (splitmix64 of seed and index),
// so that nothing depends on the order in which rows are asked for.
#include "tools/dbtool/WhitelistGenerator.h"

#include <array>
#include <cctype>
#include <string_view>

namespace dbtool {

namespace {

// 40 first names and 40 last names give 1600 name pairs, the period after which Sender appends a
// number.
constexpr std::array<std::string_view, 40> kFirstNames = {
    "anna",   "ben",    "carla", "david", "elena",  "frank", "greta", "hans",   "ines",  "jonas",
    "karin",  "lukas",  "maria", "nils",  "olga",   "peter", "rita",  "stefan", "tanja", "uwe",
    "vera",   "walter", "yusuf", "zoe",   "amir",   "bruno", "chloe", "dana",   "emil",  "fiona",
    "george", "hanna",  "igor",  "julia", "kevin",  "laura", "mehmet", "nora",  "oscar", "paula"};

constexpr std::array<std::string_view, 40> kLastNames = {
    "schmidt", "mueller", "weber",  "fischer", "meyer",  "wagner",  "becker",   "schulz", "hoffmann", "koch",
    "richter", "klein",   "wolf",   "neumann", "schwarz", "braun",  "zimmer",   "krueger", "hartmann", "lange",
    "smith",   "jones",   "brown",  "taylor",  "wilson", "evans",   "thomas",   "roberts", "rossi",    "russo",
    "garcia",  "martin",  "dubois", "moreau",  "novak",  "kowalski", "jansen",  "berg",    "silva",    "costa"};

constexpr std::array<std::string_view, 48> kSenderDomains = {
    "gmail.com",        "yahoo.com",          "outlook.com",       "web.de",          "gmx.net",
    "t-online.de",      "freenet.de",         "hotmail.co.uk",     "orange.fr",       "libero.it",
    "mail.ru",          "seznam.cz",          "wp.pl",             "telenet.be",      "xs4all.nl",
    "bluewin.ch",       "aon.at",             "icloud.com",        "proton.me",       "fastmail.fm",
    "newsletter.shop-example.com", "mailing.travel-example.net", "news.bank-example.de", "info.airline-example.com",
    "noreply.github.com", "lists.debian.org", "bounces.example.org", "mx.university-example.edu",
    "support.vendor-example.com", "billing.hosting-example.net", "alerts.monitoring-example.io",
    "sales.supplier-example.de", "hr.partner-example.ch", "office.lawfirm-example.at",
    "team.startup-example.io",  "club.sports-example.de", "events.conference-example.org",
    "service.insurance-example.de", "notify.shipping-example.com", "updates.software-example.com",
    "post.city-example.de",     "research.lab-example.eu", "press.media-example.com",
    "orders.books-example.co.uk", "tickets.rail-example.de", "care.telecom-example.fr",
    "accounts.cloud-example.com", "mail.school-example.at"};

constexpr std::array<std::string_view, 5> kRecipientDomains = {"example-corp.com", "example-corp.de", "branch.example-corp.com",
                                                                "example-labs.org", "mail.example-group.net"};

constexpr std::array<std::string_view, 4> kPrefixes = {"smtp:", "bounce:", "prvs:", "sender:"};
constexpr std::array<char, 3> kSeparators = {'.', '_', '-'};

// 1 January 2019, and the span of last hits after it: six years.
constexpr int32_t kFirstHitYear = 2019;
// 6 × 365 + 1 = 2191 days, so LastHit.Date runs from the day number of 1 January 2019 to 2190 days
// after it.
constexpr int32_t kHitSpanDays = 6 * 365 + 1;

template <class List>
std::string_view Pick(const List& list, uint64_t hash) {
  return list[hash % list.size()];
}

// A fixed mix of one 64-bit value. Equal inputs give equal outputs, which is what makes each row
// depend only on seed and index.
uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::string Join(std::string_view a, std::string_view b) {
  std::string result(a);
  result += b;
  return result;
}

}  // namespace

WhitelistGenerator::WhitelistGenerator(uint64_t seed, int32_t addressSize, bool mixedCase)
    : FSeed(seed), FAddressSize(addressSize < kMinAddressSize ? kMinAddressSize : addressSize), FMixedCase(mixedCase) {}

// The value is mixed with its salt, then xored with the seed and mixed again. Salts keep the draws
// for one id apart: 1 to 5 for sender parts, 6 for the recipient domain, and 11 to 14 for a row's
// recipient offset, casing and last hit.
uint64_t WhitelistGenerator::Hash(int64_t value, uint64_t salt) const {
  return SplitMix64(FSeed ^ SplitMix64(static_cast<uint64_t>(value) * 0x100000001B3ull + salt));
}

WhitelistRow WhitelistGenerator::Row(int64_t index) const {
  // kRecipientsPerSender consecutive indexes share one sender. Each slot owns a band of 67
  // recipient ids, and the offset inside the band depends on the sender alone. For example, slot 2
  // with offset 5 gives recipient id 139; since offsets stay below 67, slots never share an id.
  const int64_t senderID = index / kRecipientsPerSender;
  const int64_t slot = index % kRecipientsPerSender;
  const int64_t poolThird = 67;
  const int64_t recipientID = slot * poolThird + static_cast<int64_t>(Hash(senderID, 11) % poolThird);

  WhitelistRow row;
  row.Sender = Sender(senderID);
  row.Recipient = Recipient(recipientID);
  if (FMixedCase) {
    ApplyCase(row.Sender, Hash(index, 12));
    ApplyCase(row.Recipient, Hash(index, 13));
  }
  int32_t firstDay = 0;
  // firstDay receives the engine's day number for 1 January 2019.
  TryEncodeDayNumber(kFirstHitYear, 1, 1, firstDay);
  const uint64_t hit = Hash(index, 14);
  row.LastHit.Date = firstDay + static_cast<int32_t>(hit % kHitSpanDays);
  // Whole seconds, as the service records them.
  row.LastHit.Time = static_cast<int32_t>((hit >> 20) % 86400) * 1000;
  return row;
}

std::string WhitelistGenerator::Sender(int64_t senderID) const {
  // The local part encodes the id: (first name, last name, number) is unique per id, and
  // the separators never occur inside a name or a number.
  const int64_t names = int64_t(kFirstNames.size()) * int64_t(kLastNames.size());
  // For example, id 1641 gives pair 41 and number 1, so the parts are kFirstNames[1], a separator,
  // kLastNames[1] and the digit 1.
  const int64_t pair = senderID % names;
  const int64_t number = senderID / names;
  std::string local = Join(kFirstNames[size_t(pair % int64_t(kFirstNames.size()))],
                           std::string(1, kSeparators[Hash(senderID, 1) % kSeparators.size()]));
  local += kLastNames[size_t(pair / int64_t(kFirstNames.size()))];
  if (number > 0) local += std::to_string(number);

  // shape splits ids by percent. Values 0 and 1 (2 %) get a bracketed IPv4 literal as domain; 2 to
  // 4 (3 %) get a list domain with a prefix such as "smtp:" before the address; the rest get a
  // plain list domain.
  const uint64_t shape = Hash(senderID, 2) % 100;
  std::string domain;
  if (shape < 2) {
    const uint64_t ip = Hash(senderID, 3);
    domain = "[" + std::to_string(10 + ip % 200) + "." + std::to_string((ip >> 8) % 256) + "." +
             std::to_string((ip >> 16) % 256) + "." + std::to_string(1 + (ip >> 24) % 254) + "]";
  } else {
    domain = Pick(kSenderDomains, Hash(senderID, 4));
  }
  std::string address = local + "@" + domain;
  if (shape >= 2 && shape < 5) address = Join(Pick(kPrefixes, Hash(senderID, 5)), address);

  // Narrow columns: drop the prefix, then take a short domain, then the compact form
  // (the id itself, still unique and distinct from every name form).
  if (int32_t(address.size()) > FAddressSize) address = local + "@" + domain;
  if (int32_t(address.size()) > FAddressSize) address = local + "@" + std::string(kSenderDomains[5]);
  if (int32_t(address.size()) > FAddressSize) address = Join("s", std::to_string(senderID)) + "@web.de";
  return address;
}

std::string WhitelistGenerator::Recipient(int64_t recipientID) const {
  // Names come from id % 40 and id / 40 % 40, so ids 0 to 1599 give distinct name pairs. Id 1600
  // repeats id 0's names, and only the hashed domain can then tell them apart.
  std::string address = Join(kFirstNames[size_t(recipientID % int64_t(kFirstNames.size()))], ".");
  address += kLastNames[size_t(recipientID / int64_t(kFirstNames.size()) % int64_t(kLastNames.size()))];
  address += "@";
  address += Pick(kRecipientDomains, Hash(recipientID, 6));
  // When the address is too long, the compact form "r<id>" is used; it matches no name form, since
  // it has no dot before the @.
  if (int32_t(address.size()) > FAddressSize) address = Join("r", std::to_string(recipientID)) + "@example-corp.de";
  return address;
}

void WhitelistGenerator::ApplyCase(std::string& address, uint64_t hash) const {
  // Capital first letters of words, and now and then a whole word in capitals, as people
  // type addresses.
  const bool shout = hash % 7 == 0;
  bool wordStart = true;
  for (char& c : address) {
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    if (letter && (shout || (wordStart && (hash & 1)))) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (letter && wordStart) hash = SplitMix64(hash);
    wordStart = !letter;
  }
}

}  // namespace dbtool
