// The statement reader: its rules case by case, then generated statements read
// by python3-ofxparse and by libofx's ofxdump beside parseOfx.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/numtext.h"
#include "base/text.h"
#include "exchange/ofx.h"
#include "exchange/support/ofxdump.h"
#include "exchange/support/outside_tools.h"

namespace qm::exchange {
namespace {

using namespace testing;

// Wraps the elements in a closed STMTTRN, so text appended after it falls outside the block.
std::string block(std::string_view inner) { return "<STMTTRN>" + std::string(inner) + "</STMTTRN>"; }

// Reads a document of one block and no header. It returns the whole list because a block without a
// readable date gives no row, so callers put a DTPOSTED in and check the size before they index
// where the case could fail.
std::vector<ImportRow> readOne(std::string_view inner) { return parseOfx("<OFX>" + block(inner) + "</OFX>"); }

// ---------------------------------------------------------------------------
// Values of the five elements
// ---------------------------------------------------------------------------

// An amount that does not read wholly as a number is not taken as 0: the row
// says why it cannot be imported and starts unselected.
TEST(ParseOfx, AmountsReadAsWholeNumbersOrNotAtAll) {
  // The amounts are compared exactly, so each want is the double nearest to the written decimal.
  // The long case shows the cut: of 34 characters the first 24 are quoted, then an ellipsis. The
  // blank cases give the same reason as a missing element, not an unreadable one.
  const struct {
    const char* text;
    double want;  // read; 0 for a row that cannot be imported
    const char* why;  // empty: the amount reads
  } cases[] = {
      {"-42.10", -42.1, ""},
      {"-12,50", -12.5, ""},
      {"12.00", 12, ""},
      {"+5", 5, ""},
      {".5", 0.5, ""},
      {"1e3", 1000, ""},
      {" -7.25 ", -7.25, ""},
      {"1e-999", 0, ""},  // a number, too small for a double
      {"0", 0, ""},
      {"1,234.56", 0, "The amount \"1,234.56\" cannot be read"},
      {"12.00 USD", 0, "The amount \"12.00 USD\" cannot be read"},
      {"$12.00", 0, "The amount \"$12.00\" cannot be read"},
      {"1.2.3", 0, "The amount \"1.2.3\" cannot be read"},
      {"--5", 0, "The amount \"--5\" cannot be read"},
      {"inf", 0, "The amount \"inf\" cannot be read"},
      {"nan", 0, "The amount \"nan\" cannot be read"},
      {"1e999", 0, "The amount \"1e999\" cannot be read"},
      {"-1e999", 0, "The amount \"-1e999\" cannot be read"},
      {"0x10", 0, "The amount \"0x10\" cannot be read"},
      {"1 000", 0, "The amount \"1 000\" cannot be read"},
      {"&lt;12&gt;", 0, "The amount \"<12>\" cannot be read"},
      // What the file says is shown cleaned, and cut short.
      {"12\x01\x7f", 0, "The amount \"12\" cannot be read"},
      {"\xe9 12", 0, "The amount \"\xc3\xa9 12\" cannot be read"},
      {"123456789012345678901234567890 USD", 0, "The amount \"123456789012345678901234\xe2\x80\xa6\" cannot be read"},
      {"", 0, "The statement gives no amount"},
      {"   ", 0, "The statement gives no amount"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The value ends at the next tag, here NAME. An amount holding angle brackets must therefore
    // be written with entities, and the reason quotes it decoded.
    const auto rows = readOne(std::string("<DTPOSTED>20240105<TRNAMT>") + c.text + "<NAME>x");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].amount, c.want);
    EXPECT_TRUE(std::isfinite(rows[0].amount));
    EXPECT_EQ(rows[0].import_error, c.why);
    // A row starts ticked exactly when it has no error. "1e-999" and "0" both give an amount of 0
    // and stay selected, so 0 by itself does not mark a bad row.
    EXPECT_EQ(rows[0].selected, std::string(c.why).empty());
  }
  // No TRNAMT at all, and one given twice: the last one counts, read or not.
  EXPECT_EQ(readOne("<DTPOSTED>20240105<NAME>x")[0].import_error, "The statement gives no amount");
  // The later "-3" must also clear the reason left by "1 USD", or a row with a good amount would
  // stay blocked.
  EXPECT_EQ(readOne("<DTPOSTED>20240105<TRNAMT>1 USD<TRNAMT>-3<NAME>x")[0].import_error, "");
  // The reverse order: a good amount read earlier does not survive a later one that fails.
  EXPECT_EQ(readOne("<DTPOSTED>20240105<TRNAMT>-3<TRNAMT>1 USD<NAME>x")[0].import_error,
            "The amount \"1 USD\" cannot be read");
}

// A statement whose amounts partly do not read: those rows stay in the list,
// unselected with their reason, join no series, match no transaction of the
// budget and are never committed, even when ticked.
TEST(ParseOfx, RowsWhoseAmountDoesNotReadAreNeverImported) {
  // The statement gives nine rows, three with a readable amount and six without. The steps below
  // run on this same list, so their order matters: series, then matches, then commit.
  std::vector<ImportRow> rows = parseOfx(readBytes(testData("unreadable_amounts.ofx")));
  std::string got;
  for (const ImportRow& r : rows)
    got += budget::toIso(r.date) + " " + r.description + " " + base::dumpJson(r.amount) + (r.selected ? " +" : " -") +
           (r.import_error.empty() ? "" : " " + r.import_error) + "\n";
  // One string covers order, dates, selection and reasons in a single comparison. A row that
  // cannot be imported still carries an amount of 0.0, which is why the later steps must look at
  // its error and not at its amount.
  EXPECT_EQ(got,
            "2024-01-05 CORNER GROCER -42.1 +\n"
            "2024-01-10 BONUS ACME 0.0 - The amount \"1,234.56\" cannot be read\n"
            "2024-01-12 CINEMA -12.5 +\n"
            "2024-01-15 STREAMING CO 0.0 - The amount \"-9.99 USD\" cannot be read\n"
            "2024-01-20 HARDWARE STORE 0.0 - The statement gives no amount\n"
            "2024-01-25 BOOKSHOP 0.0 - The statement gives no amount\n"
            "2024-02-15 STREAMING CO 0.0 - The amount \"-9.99 USD\" cannot be read\n"
            "2024-03-15 STREAMING CO 0.0 - The amount \"-9.99 USD\" cannot be read\n"
            "2024-03-20 REFUND 12.0 +\n");

  // Three monthly rows of one payee, all at "0": no series.
  detectRecurring(rows);
  for (const ImportRow& r : rows) EXPECT_FALSE(r.in_series) << r.description;

  // A budget transaction of 0.00 on the day of one of them matches none.
  budget::BudgetData data;
  // This transaction has the same description, day and amount as the STREAMING CO row of 15
  // January. Only the row's import_error tells that its 0 was not read from the statement, so a
  // match here would mean the error was ignored.
  budget::Transaction t;
  t.id = 1;
  t.description = "STREAMING CO";
  t.amount = 0;
  t.start_date = {2024, 1, 15};
  data.transactions.push_back(t);
  markDuplicates(rows, data);
  for (const ImportRow& r : rows) {
    EXPECT_EQ(r.status, "new") << r.description;
    EXPECT_EQ(r.match_id, 0) << r.description;
  }

  // Ticks every row, as a user could, so that the unselected state no longer keeps the bad ones
  // out.
  for (ImportRow& r : rows) r.selected = true;
  const CommitResult result = commitImport(rows);
  // The three created are CORNER GROCER, CINEMA and REFUND. The six rows with an error are counted
  // as skipped, so the two numbers together account for all nine rows.
  EXPECT_EQ(result.created, 3);
  EXPECT_EQ(result.skipped, 6);
  for (const budget::Transaction& x : result.transactions) EXPECT_NE(x.amount, 0) << x.description;
}

// After trimming, the eight characters are cut as 4, 2 and 2 and whatever follows is ignored.
// "2024+1+5" gives "2024", "+1" and "+5", a good date; "2024-01-05" gives "2024", "-0" and "1-",
// and the last piece is no number. The pieces must then form a day of the calendar, so 29 February
// passes in 2024 and fails in 2023.
TEST(ParseOfxDate, ReadsTheFirstEightCharacters) {
  const struct {
    const char* text;
    bool ok;
    Date want;
  } cases[] = {
      {"20240105", true, {2024, 1, 5}},
      {"20240105120000", true, {2024, 1, 5}},
      {"20240105235959.123[-5:EST]", true, {2024, 1, 5}},
      {"20240105000000[+14:LINT]", true, {2024, 1, 5}},  // no time-zone conversion
      {"  20240229  ", true, {2024, 2, 29}},
      {"20230229", false, {}},
      {"20240230", false, {}},
      {"2024-01-05", false, {}},
      {"2024010", false, {}},
      {"", false, {}},
      {"2024 105", false, {}},
      {"20241305", false, {}},
      {"20240100", false, {}},
      {"abcd0105", false, {}},
      {"+0240105", true, {24, 1, 5}},  // each piece may carry a sign
      {"2024+1+5", true, {2024, 1, 5}},
      {"2024-1-5", false, {}},  // a negative month is no month
      {"2024+-05", false, {}},
  };
  for (const auto& c : cases) {
    // A start value that no case expects, so a failed read that cleared or half filled the date
    // would show.
    Date d{9, 9, 9};
    EXPECT_EQ(parseOfxDate(c.text, d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d, c.want) << c.text;
    } else {
      // On failure the caller's date keeps its former value.
      EXPECT_EQ(d, (Date{9, 9, 9})) << c.text;
    }
  }
}

// Decoding is one pass whose output is not read again: "&amp;lt;" becomes "&lt;" and stops there.
// Names match in lower case and need their semicolon; numeric references and unknown names stay as
// written, and a stray "&" does not swallow the entity after it.
TEST(DecodeOfxEntities, DecodesFiveEntitiesOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"Coffee &amp; Co", "Coffee & Co"},
      {"A &amp;lt; B", "A &lt; B"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&eacute; &#233; &#x41;", "&eacute; &#233; &#x41;"},
      {"& amp; &amp &", "& amp; &amp &"},
      {"&AMP;", "&AMP;"},
      {"", ""},
      {"&&amp;&", "&&&"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decodeOfxEntities(in), want) << in;
}

// Name and memo are trimmed first, then compared without regard to ASCII letter case; when they
// are equal the name's spelling is kept. Spaces around a tag's name are dropped, but a slash or an
// attribute makes it a different name, so its text is not taken as NAME.
TEST(ParseOfx, DescriptionFromNameAndMemo) {
  const struct {
    const char* inner;
    const char* want;
  } cases[] = {
      {"<NAME>ACME CORP<MEMO>Invoice 42", "ACME CORP - Invoice 42"},
      {"<NAME>ACME<MEMO>acme", "ACME"},
      {"<NAME>  ACME \t<MEMO>\nacme ", "ACME"},
      {"<MEMO>Only the memo", "Only the memo"},
      {"<NAME>Only the name<MEMO>   ", "Only the name"},
      {"", "Unknown"},
      {"<NAME> <MEMO>", "Unknown"},
      {"<NAME>Caf\xc3\x89<MEMO>caf\xc3\xa9", "Caf\xc3\x89 - caf\xc3\xa9"},  // only ASCII letters fold
      {"<NAME>First<NAME>Second", "Second"},                                // a later element replaces
      {"<PAYEE><NAME>Nested</PAYEE>", "Nested"},
      {"<NAME/>Self-closed", "Unknown"},
      {"<NAME attr=1>With attribute", "Unknown"},
      {"<name>lower<Memo>Mixed", "lower - Mixed"},
      {"< NAME >Spaced tag", "Spaced tag"},
  };
  for (const auto& c : cases) {
    // These blocks have no TRNAMT, so the rows carry an import error. They are still returned with
    // their description, which does not depend on the amount.
    const auto rows = readOne(std::string("<DTPOSTED>20240105") + c.inner);
    ASSERT_EQ(rows.size(), 1u) << c.inner;
    EXPECT_EQ(rows[0].description, c.want) << c.inner;
  }
}

// Statements come in single-byte charsets and with control characters; the
// row holds only text the review can show and the next save keeps as it is.
TEST(ParseOfx, CleansNameMemoAndFitid) {
  // The literals are split because a hex escape takes in every hex digit after it: "\x01Bar" would
  // be read as one escape running into "Ba". The same holds for the split before "42".
  const auto rows = readOne(
      "<DTPOSTED>20240105<NAME>Caf\xe9 \x01"
      "Bar<MEMO>line\r\nbreak\x7f<FITID>id\x02\xc2\x85"
      "42");
  ASSERT_EQ(rows.size(), 1u);
  // No character set declared and not UTF-8: read as windows-1252.
  EXPECT_EQ(rows[0].description, "Caf\xc3\xa9 Bar - line\nbreak");
  // The bytes C2 85 are valid UTF-8 for the control character U+0085 and are dropped. Under
  // windows-1252 they would be two visible characters, so the fallback used for the name above is
  // decided text by text, not once for the whole statement.
  EXPECT_EQ(rows[0].fitid, "id42");
}

// NAME, MEMO and FITID are read in the character set the header declares
// (an SGML header's CHARSET or ENCODING, an XML declaration's encoding), then
// cleaned; UTF-8 stays as it is.
TEST(ParseOfx, ReadsTextsInTheDeclaredCharacterSet) {
  // Bytes 0x96 and 0x80 are a dash and the euro sign in windows-1252 but control characters in
  // ISO-8859-1, so this name tells the two character sets apart.
  const std::string name1252 = "CAF\xc9 M\xdcLLER \x96 \x80" "5";    // É Ü – €
  const std::string memo1252 = "Cr\xe8me br\xfbl\xe9" "e";               // è û é
  const std::string utf8Name = "CAF\xc3\x89 M\xc3\x9cLLER \xe2\x80\x93 \xe2\x82\xac" "5";
  const std::string utf8Memo = "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e";
  // Byte 0xBA is the same sign in both single-byte sets, so the expected FITID does not change
  // between them.
  const std::string body = "<OFX><STMTTRN><DTPOSTED>20240105<TRNAMT>-5<FITID>N\xba" "1<NAME>" + name1252 +
                           "<MEMO>" + memo1252 + "</STMTTRN></OFX>";
  const std::string utf8Body = "<OFX><STMTTRN><DTPOSTED>20240105<TRNAMT>-5<FITID>N\xc2\xba" "1<NAME>" + utf8Name +
                               "<MEMO>" + utf8Memo + "</STMTTRN></OFX>";
  const std::string want = utf8Name + " - " + utf8Memo;
  // In the ISO-8859-1 case the two controls are removed but the spaces around them are not merged,
  // which leaves two spaces before the "5". The last case cuts the five characters of "<OFX>" off
  // the body and puts the lower-case tag in their place.
  const struct {
    const char* name;
    std::string text, description, fitid;
  } cases[] = {
      {"SGML CHARSET:1252", "OFXHEADER:100\nENCODING:USASCII\nCHARSET:1252\n\n" + body, want, "N\xc2\xba" "1"},
      {"SGML CHARSET:ISO-8859-1, where 0x80-0x9F are controls",
       "OFXHEADER:100\nENCODING:USASCII\nCHARSET:ISO-8859-1\n\n" + body,
       "CAF\xc3\x89 M\xc3\x9cLLER  5 - " + utf8Memo, "N\xc2\xba" "1"},
      {"XML declaration windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n" + body, want,
       "N\xc2\xba" "1"},
      {"XML declaration in single quotes, any letter case", "<?xml version='1.0' encoding='CP1252'?>" + body, want,
       "N\xc2\xba" "1"},
      {"no header, bytes that are not UTF-8", body, want, "N\xc2\xba" "1"},
      {"SGML ENCODING:UTF-8", "OFXHEADER:100\nENCODING:UTF-8\nCHARSET:NONE\n\n" + utf8Body, want, "N\xc2\xba" "1"},
      {"no header, UTF-8", utf8Body, want, "N\xc2\xba" "1"},
      {"CHARSET:1252 over a lower-case marker", "OFXHEADER:100\nCHARSET:1252\n\n<ofx>" + body.substr(5), want,
       "N\xc2\xba" "1"},
  };
  for (const auto& c : cases) {
    const auto rows = parseOfx(c.text);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].description, c.description) << c.name;
    EXPECT_EQ(rows[0].fitid, c.fitid) << c.name;
  }
}

// The state a row has straight from the reader, before detectRecurring and markDuplicates have run
// on it. "No match" is match_id 0, while group_id starts at -1.
TEST(ParseOfx, FreshRowState) {
  const auto rows = readOne("<DTPOSTED>20240105<TRNAMT>-3<FITID> F1 <NAME>Shop");
  ASSERT_EQ(rows.size(), 1u);
  const ImportRow& r = rows[0];
  EXPECT_EQ(r.date, (Date{2024, 1, 5}));
  EXPECT_EQ(r.amount, -3);
  EXPECT_EQ(r.fitid, "F1");
  EXPECT_EQ(r.status, "new");
  EXPECT_EQ(r.group_id, -1);
  EXPECT_TRUE(r.selected);
  EXPECT_EQ(r.match_id, 0);
  EXPECT_FALSE(r.recurring);
  EXPECT_FALSE(r.in_series);
  EXPECT_TRUE(r.category.empty());
  EXPECT_TRUE(r.account.empty());
}

// ---------------------------------------------------------------------------
// The walk over the document
// ---------------------------------------------------------------------------

const char* const kSgml =
    "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\n\r\n"
    "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\r\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240110<TRNAMT>-10.00<FITID>A<NAME>Rent\r\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240103<TRNAMT>-20,5<FITID>B<NAME>Shop<MEMO>Card 1\r\n"
    "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240110<TRNAMT>30<FITID>C<NAME>Pay\r\n"
    "</BANKTRANLIST><LEDGERBAL><BALAMT>5<DTASOF>20240111</LEDGERBAL>"
    "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";

// The same three transactions as kSgml, with every element closed. In both texts the LEDGERBAL
// after the list holds an amount and a date under other element names, which must not reach a row.
// In kSgml the last block is still open at that point.
const char* const kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<?OFX OFXHEADER=\"200\" VERSION=\"220\"?>\n"
    "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n"
    "<STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>20240110</DTPOSTED><TRNAMT>-10.00</TRNAMT><FITID>A</FITID>"
    "<NAME>Rent</NAME></STMTTRN>\n"
    "<STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>20240103</DTPOSTED><TRNAMT>-20,5</TRNAMT><FITID>B</FITID>"
    "<NAME>Shop</NAME><MEMO>Card 1</MEMO></STMTTRN>\n"
    "<STMTTRN><TRNTYPE>CREDIT</TRNTYPE><DTPOSTED>20240110</DTPOSTED><TRNAMT>30</TRNAMT><FITID>C</FITID>"
    "<NAME>Pay</NAME></STMTTRN>\n"
    "</BANKTRANLIST><LEDGERBAL><BALAMT>5</BALAMT><DTASOF>20240111</DTASOF></LEDGERBAL>"
    "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";

// One line per row: date, amount, FITID, description. A missing FITID leaves two spaces in a row,
// and a missing amount shows as 0.0, since the import error is not printed.
std::string summary(const std::vector<ImportRow>& rows) {
  std::string s;
  for (const ImportRow& r : rows)
    s += budget::toIso(r.date) + " " + base::dumpJson(r.amount) + " " + r.fitid + " " + r.description + "\n";
  return s;
}

// Sorted by date, so B comes first although it is second in the text. A and C share a day and keep
// their order in the text. The amount written "-20,5" reads as -20.5.
const char* const kWant =
    "2024-01-03 -20.5 B Shop - Card 1\n"
    "2024-01-10 -10.0 A Rent\n"
    "2024-01-10 30.0 C Pay\n";

// Lowers ASCII letters between "<" and ">" and leaves the values alone. It relies on values
// holding no raw angle bracket, which is true of kSgml and kXml.
std::string lowerTags(std::string s) {
  bool inTag = false;
  for (char& c : s) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (inTag && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

TEST(ParseOfx, SgmlXmlAndAnyLetterCaseGiveTheSameRows) {
  EXPECT_EQ(summary(parseOfx(kSgml)), kWant);
  EXPECT_EQ(summary(parseOfx(kXml)), kWant);
  // Lower-case tags: element names still match; the lower-case "<ofx>" is not
  // the marker, so the whole text is read, with the same result.
  EXPECT_EQ(summary(parseOfx(lowerTags(kSgml))), kWant);
  // Here the XML declaration is lowered too, so the encoding is given as "utf-8".
  EXPECT_EQ(summary(parseOfx(lowerTags(kXml))), kWant);
}

// A tag runs from "<" to the first ">", and a value from there to the next "<". In the comment
// case the tag is "!-- x ", so the NAME inside it is read as "in comment -->" and then replaced by
// "B". A block ends at its own closing tag, at the next STMTTRN or at the end of the reading;
// other closing tags, such as BANKTRANLIST's, leave it open.
TEST(ParseOfx, WalkCases) {
  const struct {
    const char* name;
    std::string text;
    const char* want;
  } cases[] = {
      {"last block unclosed: elements after it still count",
       "<OFX><STMTTRN><DTPOSTED>20240101<NAME>A</BANKTRANLIST><MEMO>late", "2024-01-01 0.0  A - late\n"},
      {"after the closing tag nothing is read",
       "<OFX><STMTTRN><DTPOSTED>20240101<NAME>A</STMTTRN><MEMO>outside</OFX>", "2024-01-01 0.0  A\n"},
      {"a closing tag without an open block changes nothing", "<OFX></STMTTRN><STMTTRN><DTPOSTED>20240101", "2024-01-01 0.0  Unknown\n"},
      {"text before the marker is skipped",
       "<STMTTRN><DTPOSTED>20200101<NAME>before\n<OFX><STMTTRN><DTPOSTED>20240101<NAME>after", "2024-01-01 0.0  after\n"},
      {"no marker: the whole text", "<STMTTRN><DTPOSTED>20200101<NAME>whole", "2020-01-01 0.0  whole\n"},
      {"a tag without \">\" ends the reading, finishing the open block",
       "<OFX><STMTTRN><DTPOSTED>20240101<NAME>A<MEMO", "2024-01-01 0.0  A\n"},
      {"a comment ends at its first \">\"",
       "<OFX><STMTTRN><DTPOSTED>20240101<!-- x > <NAME>in comment --><NAME>B", "2024-01-01 0.0  B\n"},
      {"processing instructions are ignored", "<OFX><STMTTRN><?pi <NAME>x?><DTPOSTED>20240101<NAME>C",
       "2024-01-01 0.0  C\n"},
      {"a block without a date is left out",
       "<OFX><STMTTRN><NAME>no date</STMTTRN><STMTTRN><DTPOSTED>2024-01-01<NAME>bad</STMTTRN>"
       "<STMTTRN><DTPOSTED>20240230<NAME>bad</STMTTRN><STMTTRN><DTPOSTED>20240101<NAME>good</STMTTRN>",
       "2024-01-01 0.0  good\n"},
      {"the last value of an element wins", "<OFX><STMTTRN><DTPOSTED>20240101<DTPOSTED>20240202<TRNAMT>1<TRNAMT>2",
       "2024-02-02 2.0  Unknown\n"},
      {"a value runs to the end of the text", "<OFX><STMTTRN><DTPOSTED>20240101<NAME>to the end  ",
       "2024-01-01 0.0  to the end\n"},
      {"empty tags are ignored", "<OFX><><STMTTRN>< ><DTPOSTED>20240101", "2024-01-01 0.0  Unknown\n"},
      {"an open block ends at the next opening tag",
       "<OFX><STMTTRN><DTPOSTED>20240101<NAME>one<STMTTRN><DTPOSTED>20240101<NAME>two",
       "2024-01-01 0.0  one\n2024-01-01 0.0  two\n"},
      {"an empty text", "", ""},
      {"a CSV file", "date,amount,name\n2024-01-01,-5,Shop\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(parseOfx(c.text)), c.want) << c.name;
}

// The FITID is the position in the text. Position 3 is the December row, 1 and 4 share 15 January,
// and 0, 2 and 5 share 1 March, which gives "314025". A sort that did not keep equal dates in
// order could swap the digits within a day.
TEST(ParseOfx, SortsByDateKeepingFileOrderWithinADay) {
  std::string text = "<OFX>";
  const char* dates[] = {"20240301", "20240115", "20240301", "20231231", "20240115", "20240301"};
  for (int i = 0; i < 6; ++i)
    text += block(std::string("<DTPOSTED>") + dates[i] + "<FITID>" + std::to_string(i) + "<NAME>x");
  std::string order;
  for (const ImportRow& r : parseOfx(text)) order += r.fitid;
  EXPECT_EQ(order, "314025");
}

// One pass: a statement of many blocks and pathological markup read in time
// linear in the text (a quadratic walk would take minutes here).
TEST(ParseOfx, LinearOnLargeAndPathologicalText) {
  // The blocks are left unclosed, so each one is finished by the opening tag of the next and the
  // last by the end of the text.
  std::string big = "<OFX>";
  for (int i = 0; i < 20000; ++i)
    big += "<STMTTRN><DTPOSTED>20240101<TRNAMT>-1.5<FITID>" + std::to_string(i) + "<NAME>Shop\n";
  EXPECT_EQ(parseOfx(big).size(), 20000u);
  // No ">" follows any of these, so the walk must stop at the first "<" instead of searching to
  // the end again from each one.
  EXPECT_TRUE(parseOfx(std::string(2'000'000, '<')).empty());
  // Here the open block holds nothing but stray text. It has no date, so no row comes out.
  EXPECT_TRUE(parseOfx("<OFX><STMTTRN>" + std::string(2'000'000, '>')).empty());
  const auto rows = parseOfx("<OFX><STMTTRN><DTPOSTED>20240101<NAME>" + std::string(4'000'000, 'n'));
  ASSERT_EQ(rows.size(), 1u);
  // A description is kept at full length, unlike the amount quoted in an error reason.
  EXPECT_EQ(rows[0].description.size(), 4'000'000u);
}

// ---------------------------------------------------------------------------
// Generated statements beside python3-ofxparse and ofxdump
// ---------------------------------------------------------------------------

// What a generated transaction holds, as written and as meant.
struct GenTx {
  // Also the day the reader must give: a time or zone in posted does not move it.
  Date date;
  std::string posted, amountText, fitid;
  // Stays 0 for the two spellings the reader refuses, thousands and hugeExponent.
  double amount = 0;                 // as parseOfx must read it
  // False means the element is not written at all, and its texts below stay empty.
  bool hasName = false, hasMemo = false;
  std::string nameText, memoText;    // as written (entities, padding)
  std::string name, memo;            // as meant
  // The reader's deliberate rules where ofxparse reads otherwise.
  bool thousands = false;            // "1,234.56": ofxparse 1234.56, ours 0
  bool hugeExponent = false;         // "1e999": ofxparse 1E+999, ours 0 (not finite)
  bool otherEntity = false;          // "&eacute;": ofxparse decodes it, ours keeps it
};

// The bare form leaves value elements unclosed; the other two close them and differ from each
// other only in the header. Containers are closed in all three. generateFiles casts the numbers 0
// to 2 to this type, so a new form needs its modulus changed as well.
enum class Form { sgmlBare, sgmlClosed, xml };

// Writes one statement from one seed. Every choice draws from the same rng, so adding or moving a
// draw changes everything generated after it.
struct Generator {
  std::mt19937 rng;
  bool ascii;
  int entityCount;  // the first of the entities below that may be written
  Generator(unsigned seed, bool asciiOnly, int entitiesWritten)
      : rng(seed), ascii(asciiOnly), entityCount(entitiesWritten) {}

  // A number from 0 to n - 1; n must be above 0, as it is the divisor.
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  // Spells an element name in one of four ways: mode 0 as given, 1 all lower, 2 lower after the
  // first letter, 3 at random letter by letter. STMTTRN in mode 2 becomes "Stmttrn".
  std::string caseOf(std::string_view upper) {
    std::string s(upper);
    const int mode = pick(4);
    for (std::size_t i = 0; i < s.size(); ++i) {
      const bool lower = mode == 1 || (mode == 2 && i > 0) || (mode == 3 && pick(2) == 0);
      if (lower) s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    }
    return s;
  }

  // A text as meant and as written.
  void text(std::string& meant, std::string& written) {
    static const char* asciiWords[] = {"ACME", "Corp", "Grocery", "rent", "Payroll", "#12", "POS", "0042", "Coffee",
                                       "Online", "Transfer", "to", "SAVINGS", "ref:9", "x"};
    static const char* wideWords[] = {"Caf\xc3\xa9", "Cr\xc3\xa8me", "\xc3\x9c" "ber", "\xf0\x9f\x98\x80", "\xe2\x82\xac" "5",
                                      "Stra\xc3\x9f" "e"};
    // Meaning first, spelling second. The order matters because entityCount takes entries from the
    // front: 4 stops before the two quote entities, 6 takes them all. The fourth pair means the
    // literal text "&lt;", which a reader that decoded twice would turn into "<".
    static const std::pair<const char*, const char*> entities[] = {
        {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"&lt;", "&amp;lt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};
    meant.clear();
    written.clear();
    const int words = 1 + pick(5);
    for (int w = 0; w < words; ++w) {
      if (w > 0) {
        meant += ' ';
        written += ' ';
      }
      // About 15 words in 100 are an entity. Of the others, one in five is a wide word unless the
      // text must be ASCII. The numbers given to pick below are the lengths of the two word lists
      // and must change with them.
      if (chance(15)) {
        const auto& e = entities[pick(entityCount)];
        meant += e.first;
        written += e.second;
      } else if (!ascii && chance(20)) {
        const char* word = wideWords[pick(6)];
        meant += word;
        written += word;
      } else {
        const char* word = asciiWords[pick(15)];
        meant += word;
        written += word;
      }
    }
  }

  GenTx transaction(const Date& date) {
    GenTx t;
    t.date = date;
    const std::string ymd = budget::toCompactDate(date);
    // The zoned times are near midday: 12:00 at -5 is 17:00 UTC and at +10 is 02:00 UTC, the same
    // day. A tool that converts zones therefore still agrees on the date with our reader, which
    // does not.
    static const char* times[] = {"", "120000", "120000.000", "120000.000[-5:EST]", "120000[+10:AEST]", "1200[0:GMT]"};
    t.posted = ymd + times[pick(6)];
    // From -1500000 to 499999 cents, so about three amounts in four are negative.
    const long cents = static_cast<long>(rng() % 2000000) - 1500000;
    // The sign is taken off before the split and written apart. With -5 cents the whole part is 0,
    // and a minus carried by that part would be lost.
    const long whole = std::labs(cents) / 100, frac = std::labs(cents) % 100;
    const std::string sign = cents < 0 ? "-" : (chance(20) ? "+" : "");
    char fracText[8];
    std::snprintf(fracText, sizeof fracText, "%02ld", frac);
    // Seven of the ten values give the plain spelling. For -1234 cents, 0 writes "-12,34", 1
    // writes "-12", 2 writes "-12.34e0" and the others "-12.34".
    const int form = pick(10);
    switch (form) {
      case 0: t.amountText = sign + std::to_string(whole) + "," + fracText; break;
      case 1: t.amountText = sign + std::to_string(whole); break;
      case 2: t.amountText = sign + std::to_string(whole) + "." + fracText + "e0"; break;
      default: t.amountText = sign + std::to_string(whole) + "." + fracText; break;
    }
    // The same amount without plus sign, comma or exponent. Form 1 left the cents out of the
    // statement, so they are left out here too; otherwise the exact comparison with the reader's
    // amount would fail.
    const std::string meant = (cents < 0 ? "-" : "") + std::to_string(whole) + (form == 1 ? "" : std::string(".") + fracText);
    base::parseDecimal(meant, t.amount);
    // These replace the amount chosen above, in about 4 transactions in 100 and then 3 in 100 of
    // the rest. Both flags are never set together.
    if (chance(4)) {
      t.amountText = "1,234.56";
      t.amount = 0;
      t.thousands = true;
    } else if (chance(3)) {
      t.amountText = "1e999";
      t.amount = 0;
      t.hugeExponent = true;
    }
    t.fitid = std::to_string(rng() % 100000000) + (chance(20) ? "-A" : "");
    t.hasName = !chance(10);
    t.hasMemo = chance(60);
    if (t.hasName) text(t.name, t.nameText);
    if (t.hasMemo) {
      // One memo in five repeats the name in lower case, which the description must show once.
      // Lowering the written form as well keeps it in step with the meaning, and the entities in
      // it are lower case already.
      if (t.hasName && chance(20)) {
        t.memo = t.name;
        for (char& c : t.memo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        t.memoText = t.nameText;
        for (char& c : t.memoText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else {
        text(t.memo, t.memoText);
      }
    }
    // Added after the memo was copied, so a memo that repeated the name now differs from it and
    // both appear in the description. The entity goes into the meaning unchanged because the
    // reader keeps it as text.
    if (t.hasName && chance(5)) {
      t.nameText += " &eacute;";
      t.name += " &eacute;";
      t.otherEntity = true;
    }
    return t;
  }

  // Header, sign-on part, account, transactions, balance. Nearly all of it is markup the reader
  // has to walk past; the rows come from the STMTTRN blocks alone.
  std::string statement(Form form, const std::vector<GenTx>& txs) {
    std::string s;
    if (form == Form::xml) {
      s += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<?OFX OFXHEADER=\"200\" VERSION=\"220\" SECURITY=\"NONE\" OLDFILEUID=\"NONE\" NEWFILEUID=\"NONE\"?>\n";
    } else {
      s += "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\n";
      // The ASCII files declare a single-byte set and the others UTF-8, matching the words text()
      // may choose.
      s += ascii ? "ENCODING:USASCII\nCHARSET:1252\n" : "ENCODING:UTF-8\nCHARSET:NONE\n";
      s += "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n";
    }
    auto open = [&](std::string_view name) { s += "<" + caseOf(name) + ">\n"; };
    // The last pick is drawn in mode 3 only.
    auto close = [&](std::string_view name) { s += "</" + caseOf(name) + ">\n"; };
    // The name is spelled once, so both tags of a value agree, whereas open and close each draw
    // their own spelling. Padding goes around dates, amounts and ids too, so all of them need
    // trimming. In the bare form the line break after the value belongs to it.
    auto leaf = [&](std::string_view upper, const std::string& value) {
      const std::string name = caseOf(upper);
      const char* pads[] = {"", " ", "\n  ", "\t"};
      const std::string padded = pads[pick(4)] + value + (form == Form::sgmlBare ? "" : pads[pick(4)]);
      s += "<" + name + ">" + padded;
      if (form != Form::sgmlBare) s += "</" + name + ">";
      s += "\n";
    };
    s += "<OFX>\n";  // libofx finds the format by this tag as it stands
    open("SIGNONMSGSRSV1");
    open("SONRS");
    open("STATUS");
    leaf("CODE", "0");
    leaf("SEVERITY", "INFO");
    close("STATUS");
    leaf("DTSERVER", "20240101120000");
    leaf("LANGUAGE", "ENG");
    close("SONRS");
    close("SIGNONMSGSRSV1");
    open("BANKMSGSRSV1");
    open("STMTTRNRS");
    leaf("TRNUID", "1");
    open("STATUS");
    leaf("CODE", "0");
    leaf("SEVERITY", "INFO");
    close("STATUS");
    open("STMTRS");
    leaf("CURDEF", "USD");
    open("BANKACCTFROM");
    leaf("BANKID", "123456789");
    leaf("ACCTID", "0001");
    leaf("ACCTTYPE", "CHECKING");
    close("BANKACCTFROM");
    open("BANKTRANLIST");
    leaf("DTSTART", "19900101");
    leaf("DTEND", "20300101");
    for (const GenTx& t : txs) {
      open("STMTTRN");
      // The amounts the reader refuses are held as 0, so they are written as CREDIT.
      leaf("TRNTYPE", t.amount < 0 ? "DEBIT" : "CREDIT");
      leaf("DTPOSTED", t.posted);
      leaf("TRNAMT", t.amountText);
      leaf("FITID", t.fitid);
      if (t.hasName) leaf("NAME", t.nameText);
      if (t.hasMemo) leaf("MEMO", t.memoText);
      close("STMTTRN");
    }
    close("BANKTRANLIST");
    open("LEDGERBAL");
    leaf("BALAMT", "100.00");
    leaf("DTASOF", "20240101");
    close("LEDGERBAL");
    close("STMTRS");
    close("STMTTRNRS");
    close("BANKMSGSRSV1");
    s += "</OFX>\n";
    return s;
  }
};

std::string trimmed(std::string_view s) { return std::string(base::trimAsciiSpace(s)); }

// Step 5.2 of the reader over two texts given apart.
std::string joined(const std::string& name, const std::string& memo) {
  // Trims both before comparing, so "  ACME " and "acme" give "ACME", while "ACME" and "Rent" give
  // "ACME - Rent". It serves the generated texts and those the other tools report, so differences
  // in padding do not count.
  const std::string n = trimmed(name), m = trimmed(memo);
  if (!n.empty() && !m.empty()) return base::toLowerAscii(n) == base::toLowerAscii(m) ? n : n + " - " + m;
  if (!n.empty()) return n;
  if (!m.empty()) return m;
  return "Unknown";
}

// Keeps what was meant next to the path, so that row i of any reader can be held against txs[i].
struct GeneratedFile {
  Form form;
  std::vector<GenTx> txs;
  std::string path;
};

// Statements of every form; ASCII ones for ofxparse, which reads an XML
// statement as ASCII. libofx's SGML document type defines no &quot; and
// &apos;, so its statements use only the other entities.
std::vector<GeneratedFile> generateFiles(const TempDir& dir, bool ascii, int entities, unsigned seed) {
  std::vector<GeneratedFile> files;
  // Twelve files of 25 transactions, four files of each form. Each has its own seed, counted up
  // from the one given.
  for (int f = 0; f < 12; ++f) {
    Generator g(seed + static_cast<unsigned>(f), ascii, entities);
    GeneratedFile file{static_cast<Form>(f % 3), {}, dir / ("s" + std::to_string(f) + ".ofx")};
    // Starts between 1995 and late 2016. The 25 steps below add at most 975 days, so the last
    // possible date lies before 2020, within the DTSTART and DTEND that statement() writes.
    std::int64_t day = budget::daysFromCivil({1995, 1, 1}) + g.pick(8000);
    for (int i = 0; i < 25; ++i) {
      // Days never go backwards. parseOfx sorts by date and keeps the order within a day, so its
      // rows stay in file order and can be compared by index.
      day += g.pick(3) == 0 ? 0 : g.pick(40);  // dated in file order; some on one day
      file.txs.push_back(g.transaction(budget::civilFromDays(day)));
    }
    writeBytes(file.path, g.statement(file.form, file.txs));
    files.push_back(std::move(file));
  }
  return files;
}

// A failed ASSERT leaves this function but not the test that called it, so the callers check the
// sizes again before they index.
void expectOursAsMeant(const GeneratedFile& file) {
  const auto rows = parseOfx(readBytes(file.path));
  ASSERT_EQ(rows.size(), file.txs.size()) << file.path;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const GenTx& t = file.txs[i];
    EXPECT_EQ(rows[i].date, t.date) << file.path << " #" << i;
    EXPECT_EQ(rows[i].amount, t.amount) << file.path << " #" << i << " " << t.amountText;
    EXPECT_EQ(rows[i].fitid, t.fitid) << file.path << " #" << i;
    EXPECT_EQ(rows[i].description, joined(t.name, t.memo)) << file.path << " #" << i;
  }
}

TEST(ParseOfxReference, AgreesWithOfxparseOnAsciiStatements) {
  if (!haveTool(kPython)) GTEST_SKIP() << "no python3";
  TempDir dir;
  const auto files = generateFiles(dir, true, 6, 100);
  // One run of the script takes all the files and answers with a JSON array, one entry per file in
  // the order given.
  std::string command = std::string(kPython) + " " + shellQuoted(toolScript("ofx_reference.py"));
  for (const auto& f : files) command += " " + shellQuoted(f.path);
  const CommandResult r = runCommand(command);
  ASSERT_EQ(r.status, 0) << command;
  const base::Json all = base::parseJson(r.out);
  ASSERT_EQ(all.size(), files.size());
  int deliberate = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const GeneratedFile& file = files[f];
    expectOursAsMeant(file);
    const base::Json& theirs = all[f];
    // An entry that is not a list is shown whole in the failure message.
    ASSERT_TRUE(theirs.is_array()) << file.path << ": " << theirs.dump();
    const auto ours = parseOfx(readBytes(file.path));
    ASSERT_EQ(theirs.size(), ours.size()) << file.path;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const GenTx& t = file.txs[i];
      const base::Json& x = theirs[i];
      const std::string where = file.path + " #" + std::to_string(i);
      EXPECT_EQ(x["date"].get<std::string>(), budget::toIso(ours[i].date)) << where;
      EXPECT_EQ(x["fitid"].get<std::string>(), ours[i].fitid) << where;
      // The amount comes as text, so the spellings "1234.56" and "1E+999" can be checked as they
      // are; the ordinary ones go through strtod and must equal ours exactly.
      const std::string amount = x["amount"].get<std::string>();
      if (t.thousands) {
        // ofxparse drops the thousands separator; the reader reads no number.
        EXPECT_EQ(amount, "1234.56") << where;
        ++deliberate;
      } else if (t.hugeExponent) {
        EXPECT_EQ(amount, "1E+999") << where;
        ++deliberate;
      } else {
        EXPECT_EQ(std::strtod(amount.c_str(), nullptr), ours[i].amount) << where << " " << t.amountText;
      }
      std::string payee = x["payee"].get<std::string>(), memo = x["memo"].get<std::string>();
      // The entity was appended last, so the last " é" is the one to put back as written. The
      // joined texts can then be compared like any other.
      if (t.otherEntity) {
        // ofxparse decodes every HTML entity; the reader only the five of XML.
        const auto at = payee.rfind(" \xc3\xa9");
        ASSERT_NE(at, std::string::npos) << where << " " << payee;
        payee = payee.substr(0, at) + " &eacute;";
        ++deliberate;
      }
      EXPECT_EQ(joined(payee, memo), ours[i].description) << where;
    }
  }
  // Guards against a run that meets none of these cases. At the rates above, 300 transactions give
  // about 34.
  EXPECT_GT(deliberate, 5);  // the deliberate rules were met
}

TEST(ParseOfxReference, AgreesWithOfxdump) {
  if (!haveTool("/usr/bin/ofxdump")) GTEST_SKIP() << "no ofxdump";
  TempDir dir;
  // Wide words allowed, four entities, and seeds from 200, which do not overlap the 100 to 111 of
  // the test above.
  auto files = generateFiles(dir, false, 4, 200);
  int wide = 0;
  for (const GeneratedFile& file : files) {
    expectOursAsMeant(file);
    const auto ours = parseOfx(readBytes(file.path));
    const auto theirs = ofxdumpTransactions(file.path);
    ASSERT_EQ(theirs.size(), ours.size()) << file.path;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const GenTx& t = file.txs[i];
      const std::string where = file.path + " #" + std::to_string(i);
      EXPECT_EQ(theirs[i].date, ours[i].date) << where << " " << t.posted;
      EXPECT_EQ(theirs[i].fitid, ours[i].fitid) << where;
      // Nothing is asserted about how libofx reads the two refused spellings; our own result for
      // them was checked by expectOursAsMeant.
      if (!t.thousands && !t.hugeExponent) {
        EXPECT_EQ(theirs[i].amount, ours[i].amount) << where;
      }
      if (t.otherEntity) continue;  // the document type of libofx names more entities
      EXPECT_EQ(joined(theirs[i].name, theirs[i].memo), ours[i].description) << where;
      // 0xC3 is the lead byte in UTF-8 of letters such as é, è, Ü and ß. The euro sign and the
      // emoji start with other bytes, so a text with only those is compared but not counted.
      wide += ours[i].description.find('\xc3') != std::string::npos;
    }
  }
  EXPECT_GT(wide, 10);  // texts beyond ASCII were compared
}

}  // namespace
}  // namespace qm::exchange
