// Information queries end to end: memory reads at the printer's fixed
// addresses, the record-shaped replies, and short or malformed replies.
#include "support_link.h"

#include "codepage.h"
#include "values.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using krv::emu::Fault;
using krv::emu::FaultSpec;
using krv::test::EmulatorTest;

// ErrorText converts the driver's Windows-1251 text to UTF-8, so the expected texts are written in
// UTF-8.
constexpr const char *kFormatText = "Ответная посылка не соответствует формату данных!";
constexpr const char *kNoDataText = "Данные от ЭККР не были получены!";

// The result is dereferenced without a check, so only valid dates are passed.
double Date(int y, int m, int d) {
    return *krv::drv::EncodeDate({y, m, d});
}

class InfoQueryTest : public EmulatorTest {
  protected:
    // Writes bytes straight into emulated memory at the given bank and address while holding the
    // emulator's lock.
    void Poke(uint8_t bank, uint16_t address, const Bytes &bytes) {
        auto lock = Emu().Lock();
        Emu().State().ext.Write(bank, address, bytes);
    }
    // Queues one TruncatedData fault that keeps `keep` bytes of the next reply's data.
    void Truncate(size_t keep) { Emu().QueueFault(FaultSpec{Fault::TruncatedData, 1, keep}); }
};

// ---- raw memory ----------------------------------------------------------------------

TEST_F(InfoQueryTest, MemoryDataReadsTheAddressAndBankAsked) {
    Poke(0x10, 0x1234, {1, 2, 3, 4, 5});
    // Each array's count argument is its highest index, not its size, so 7 is passed here for
    // eight bytes.
    std::array<uint8_t, 8> dst{};
    const uint8_t length = 4;
    // The bank argument is 32 bits wide; its low byte is sent.
    ASSERT_EQ(FPGetMemoryData(dst.data(), 7, &length, 0x1234, 0x110), -1) << ErrorText();
    // A memory read sends the address low byte first, then the bank and the length. Only the
    // bank's low byte is sent, so 0x110 becomes 0x10.
    EXPECT_EQ(LastRequest(), (Bytes{0x1C, 0x34, 0x12, 0x10, 0x04}));
    // Only the four requested bytes are written.
    EXPECT_EQ(dst, (std::array<uint8_t, 8>{1, 2, 3, 4, 0, 0, 0, 0}));
}

TEST_F(InfoQueryTest, MemoryDataZeroLengthIsSentThenRefused) {
    uint8_t dst[1] = {0xAA};
    const uint8_t zero = 0;
    // A zero length is still sent to the printer. The failure comes afterwards and leaves the
    // buffer as it was.
    EXPECT_EQ(FPGetMemoryData(dst, 0, &zero, 0x0102, 0x10), 0);
    EXPECT_EQ(LastRequest(), (Bytes{0x1C, 0x02, 0x01, 0x10, 0x00}));
    EXPECT_EQ(ErrorText(), "Длина блока данных не может быть равна нулю!");
    EXPECT_EQ(dst[0], 0xAA);
}

TEST_F(InfoQueryTest, MemoryDataShortReplyIsAFailureAndWritesNothing) {
    Poke(0x10, 0x0200, {9, 9, 9, 9, 9, 9, 9, 9});
    Truncate(3);
    std::array<uint8_t, 8> dst{};
    const uint8_t length = 8;
    EXPECT_EQ(FPGetMemoryData(dst.data(), 7, &length, 0x0200, 0x10), 0);
    EXPECT_EQ(ErrorText(), kFormatText);
    // The nines in memory never reach dst, because the short reply is refused before any copy.
    EXPECT_EQ(dst, (std::array<uint8_t, 8>{}));
}

TEST_F(InfoQueryTest, MemoryDataRefusesABufferSmallerThanTheBlock) {
    uint8_t dst[4] = {};
    const uint8_t length = 5;
    // A highest index of 3 cannot hold five bytes, and a null buffer or null length is refused
    // too. None of these sends a request.
    EXPECT_EQ(FPGetMemoryData(dst, 3, &length, 0, 0x10), 0);
    EXPECT_EQ(FPGetMemoryData(nullptr, 100, &length, 0, 0x10), 0);
    EXPECT_EQ(FPGetMemoryData(dst, 3, nullptr, 0, 0x10), 0);
    EXPECT_TRUE(Emu().Requests().empty());
}

TEST_F(InfoQueryTest, MemoryDataDoesNotDecodeTheStatus) {
    // Status bytes are forced into the reply header, yet the read still succeeds, and FPCodeError
    // then reports zero for code and status.
    Emu().SetHeaderOverride({0x81, 0x10, std::nullopt});
    uint8_t dst[2] = {};
    const uint8_t length = 2;
    EXPECT_EQ(FPGetMemoryData(dst, 1, &length, 0x3003, 0x10), -1) << ErrorText();
    uint8_t code = 1, status = 1, ext = 0;
    FPCodeError(&code, &status, &ext);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(status, 0);
}

// ---- fixed addresses -----------------------------------------------------------------------

TEST_F(InfoQueryTest, ReceiptCountersAreFourDigitBcd) {
    // Counters are two little-endian bytes read as BCD: 0x34 0x12 gives 1234 and 0x99 0x00 gives
    // 99.
    Poke(0x10, 0x301B, {0x34, 0x12});
    Poke(0x10, 0x3077, {0x99, 0x00});
    int16_t sale = 0, pay = 0;
    ASSERT_EQ(FPGetSaleCheckNumber(&sale), -1);
    EXPECT_EQ(LastRequest(), (Bytes{0x1C, 0x1B, 0x30, 0x10, 0x02}));
    ASSERT_EQ(FPGetPayCheckNumber(&pay), -1);
    EXPECT_EQ(LastRequest(), (Bytes{0x1C, 0x77, 0x30, 0x10, 0x02}));
    EXPECT_EQ(sale, 1234);
    EXPECT_EQ(pay, 99);
}

TEST_F(InfoQueryTest, DaySumsAddTheSixGroups) {
    // Each group is a five-byte little-endian sum placed 5 bytes after the previous one. Sales
    // hold k + 1 in the low byte, so 1 + … + 6 = 21; returns hold 1 in the top byte, so each is
    // 2^32. The sixth read is at 0x301D + 25 = 0x3036.
    for (int k = 0; k < 6; ++k) {
        Poke(0x10, static_cast<uint16_t>(0x301D + 5 * k),
             {static_cast<uint8_t>(k + 1), 0, 0, 0, 0});
        Poke(0x10, static_cast<uint16_t>(0x3079 + 5 * k), {0, 0, 0, 0, 1});
    }
    int64_t sales = -1, returns = -1;
    ASSERT_EQ(FPGetSaleDaySum(&sales), -1);
    EXPECT_EQ(sales, 21);
    const auto requests = Emu().Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[5], (Bytes{0x1C, 0x36, 0x30, 0x10, 0x05}));
    ASSERT_EQ(FPGetPayDaySum(&returns), -1);
    EXPECT_EQ(returns, 6 * 4294967296LL);
}

TEST_F(InfoQueryTest, DaySumStopsAtTheFirstFailedRead) {
    // A failing status in the header stops the sum after its first read and leaves the output
    // untouched.
    Emu().SetHeaderOverride({0x01, std::nullopt, std::nullopt});
    int64_t sales = -1;
    EXPECT_EQ(FPGetSaleDaySum(&sales), 0);
    EXPECT_EQ(sales, -1);
    EXPECT_EQ(Emu().Requests().size(), 1u);
    EXPECT_EQ(ErrorText(), "\r\nПринтер не готов");
}

TEST_F(InfoQueryTest, LastZReportNumberAndDate) {
    int16_t number = 0;
    double date = 0;
    Poke(0x10, 0x0037, {0x01, 0x00});
    ASSERT_EQ(FPGetNumZReport(&number, &date), -1) << ErrorText();
    EXPECT_EQ(number, 1);
    EXPECT_EQ(date, Date(2003, 1, 1)) << "no Z report yet";
    Poke(0x10, 0x0037, {0x05, 0x00});
    // Counter 5 gives number 4, and the BCD date bytes 15 06 24 give 15 June 2024.
    Poke(0x10, 0x0169, {0x15, 0x06, 0x24});
    ASSERT_EQ(FPGetNumZReport(&number, &date), -1);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(date, Date(2024, 6, 15));
    // A counter of 0 (no Z report) does not go below zero.
    Poke(0x10, 0x0037, {0x00, 0x00});
    ASSERT_EQ(FPGetNumZReport(&number, &date), -1);
    EXPECT_EQ(number, 0);
    const auto requests = Emu().Requests();
    // Even with counter 0 the date is still read: two bytes at 0x0037, then three bytes at 0x0169.
    EXPECT_EQ(requests[requests.size() - 2], (Bytes{0x1C, 0x37, 0x00, 0x10, 0x02}));
    EXPECT_EQ(requests.back(), (Bytes{0x1C, 0x69, 0x01, 0x10, 0x03}));
}

TEST_F(InfoQueryTest, LastZReportWithAnImpossibleDateFails) {
    Poke(0x10, 0x0037, {0x08, 0x00});
    // Day 0x32 and month 0x13 cannot form a date. The call fails after writing number 8 − 1 = 7,
    // and the date keeps its sentinel.
    Poke(0x10, 0x0169, {0x32, 0x13, 0x24});
    int16_t number = 0;
    double date = -5;
    EXPECT_EQ(FPGetNumZReport(&number, &date), 0);
    EXPECT_EQ(number, 7) << "the number is written after the first read";
    EXPECT_EQ(date, -5);
}

TEST_F(InfoQueryTest, VoidsCancelsAndTheSixthLevy) {
    // Each record is 14 little-endian bytes: a two-byte sales count, a five-byte sales sum, a
    // two-byte returns count and a five-byte returns sum. Here they read as 3, 0x2710 = 10000, 2
    // and 2^32.
    Poke(0x10, 0x2F74, {0x03, 0x00, 0x10, 0x27, 0, 0, 0, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
    Poke(0x10, 0x2F82, {0x01, 0x01, 0x05, 0, 0, 0, 0, 0x00, 0x00, 0x07, 0, 0, 0, 0});
    // The bytes 0x2C 0x01 read as 0x012C = 300.
    Poke(0x10, 0x0165, {0x2C, 0x01});
    int16_t salesCount = 0, returnsCount = 0, levy = 0;
    int64_t salesSum = 0, returnsSum = 0;
    ASSERT_EQ(FPGetResetOrders(&salesCount, &returnsCount, &salesSum, &returnsSum), -1);
    EXPECT_EQ(LastRequest(), (Bytes{0x1C, 0x74, 0x2F, 0x10, 0x0E}));
    EXPECT_EQ(salesCount, 3);
    EXPECT_EQ(salesSum, 10000);
    EXPECT_EQ(returnsCount, 2);
    EXPECT_EQ(returnsSum, 4294967296LL);
    ASSERT_EQ(FPGetCancels(&salesCount, &returnsCount, &salesSum, &returnsSum), -1);
    // The cancels record at 0x2F82 has the same layout, so the count bytes 01 01 give 0x0101.
    EXPECT_EQ(salesCount, 0x0101);
    EXPECT_EQ(salesSum, 5);
    EXPECT_EQ(returnsCount, 0);
    EXPECT_EQ(returnsSum, 7);
    ASSERT_EQ(FPGetValueFor_F(&levy), -1);
    EXPECT_EQ(levy, 300);
}

TEST_F(InfoQueryTest, PasswordsStopAtTheCallersArray) {
    {
        auto lock = Emu().Lock();
        for (int op = 0; op < 10; ++op)
            Emu().State().ext.SetPassword(op, static_cast<uint16_t>(100 + op));
    }
    std::array<uint16_t, 11> values{};
    values.fill(0xEEEE);
    // Highest index 9 fills ten entries and leaves index 10 untouched; highest index 3 fills only
    // four entries.
    ASSERT_EQ(FPGetPasswords(values.data(), 9), -1);
    // All ten two-byte passwords are read as one 20-byte block.
    EXPECT_EQ(LastRequest(), (Bytes{0x1C, 0x03, 0x30, 0x10, 0x14}));
    EXPECT_EQ(values[0], 100);
    EXPECT_EQ(values[9], 109);
    EXPECT_EQ(values[10], 0xEEEE);
    values.fill(0xEEEE);
    ASSERT_EQ(FPGetPasswords(values.data(), 3), -1);
    EXPECT_EQ(values[3], 103);
    EXPECT_EQ(values[4], 0xEEEE);
}

// ---- tax rates from memory and the full table -----------------------------------------------

TEST_F(InfoQueryTest, TaxRatesNotProgrammed) {
    // A rate count of 0 in bank 0 fails after a one-byte read of the count.
    Poke(krv::emu::mem::kBank00, krv::emu::mem::kTaxCount, {0}); // as the printer comes new
    int32_t rates[6] = {}, levies[6] = {};
    KrvBool16 compound[5] = {};
    uint8_t count = 9;
    KrvBool16 added = 0, withLevy = 0;
    EXPECT_EQ(FPGetTaxRate(rates, 5, levies, 5, compound, 4, &count, &added, &withLevy), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ErrorText(), "Ставки налоговых не запрограммированы!");
    EXPECT_EQ(LastRequest(), (Bytes{0x1C, 0x16, 0x00, 0x00, 0x01}));
}

TEST_F(InfoQueryTest, TaxRatesRoundTripWithLevies) {
    TaxRateEntry in[2] = {{0, 2000, 150, -1}, {0, 700, 0, 0}};
    ASSERT_EQ(FPSetTaxRate(0, 2, 0, in, 1, -1, 250), -1) << ErrorText();

    int32_t rates[6], levies[6];
    KrvBool16 compound[5] = {7, 7, 7, 7, 7};
    std::fill(std::begin(rates), std::end(rates), -9);
    std::fill(std::begin(levies), std::end(levies), -9);
    uint8_t count = 0;
    KrvBool16 added = 5, withLevy = 0;
    ASSERT_EQ(FPGetTaxRate(rates, 5, levies, 5, compound, 4, &count, &added, &withLevy), -1)
        << ErrorText();
    const auto requests = Emu().Requests();
    ASSERT_GE(requests.size(), 3u);
    // After the count, nine rate bytes are read at 0x0150, then the two-byte sixth-group levy at
    // 0x0165.
    EXPECT_EQ(requests[requests.size() - 2], (Bytes{0x1C, 0x50, 0x01, 0x10, 0x09}));
    EXPECT_EQ(requests.back(), (Bytes{0x1C, 0x65, 0x01, 0x10, 0x02}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(withLevy, -1);
    // `added` follows FPSetTaxRate's third argument: 0 here and −1 in the next test.
    EXPECT_EQ(added, 0);
    EXPECT_EQ(rates[0], 2000);
    EXPECT_EQ(levies[0], 150);
    EXPECT_EQ(compound[0], -1);
    EXPECT_EQ(rates[1], 700);
    EXPECT_EQ(compound[1], 0);
    // Entries past the count keep their old values, but the sixth slot is always written, here
    // with rate 0 and levy 250.
    EXPECT_EQ(rates[2], -9);
    EXPECT_EQ(compound[2], 7);
    EXPECT_EQ(rates[5], 0);
    EXPECT_EQ(levies[5], 250);

    TaxRateEntry full[6] = {};
    double date = 0;
    uint16_t groupF = 0;
    ASSERT_EQ(FPFullGetTaxRate(&date, &count, &added, full, 5, &withLevy, &groupF), -1)
        << ErrorText();
    // The full table comes from a single one-byte request.
    EXPECT_EQ(LastRequest(), Bytes{0x2C});
    EXPECT_EQ(count, 2);
    EXPECT_EQ(withLevy, -1);
    EXPECT_EQ(groupF, 250);
    EXPECT_EQ(full[0].rate, 2000);
    EXPECT_EQ(full[0].levyRate, 150);
    EXPECT_EQ(full[0].compound, -1);
    EXPECT_EQ(full[0].hasLevy, -1);
    EXPECT_EQ(full[1].hasLevy, 0);
    EXPECT_EQ(full[5].hasLevy, -1);
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // The date counts days from 1899-12-30, so it equals Unix time / 86400 + 25569; it is checked
    // to within 1.5 days.
    EXPECT_NEAR(date, now / 86400.0 + 25569.0, 1.5)
        << "the printer dates the table when it is programmed";
}

TEST_F(InfoQueryTest, TaxRatesAddedTaxWithoutLevies) {
    TaxRateEntry in[1] = {{0, 1234, 99, -1}};
    ASSERT_EQ(FPSetTaxRate(0, 1, -1, in, 0, 0, 0), -1);
    int32_t rates[6] = {}, levies[6] = {1, 1, 1, 1, 1, 1};
    KrvBool16 compound[5] = {3, 3, 3, 3, 3};
    uint8_t count = 0;
    KrvBool16 added = 0, withLevy = -1;
    ASSERT_EQ(FPGetTaxRate(rates, 5, levies, 5, compound, 4, &count, &added, &withLevy), -1);
    EXPECT_EQ(added, -1);
    EXPECT_EQ(withLevy, 0);
    EXPECT_EQ(rates[0], 1234);
    EXPECT_EQ(levies[0], 0);
    // Without the levy scheme the levies are zeroed, but the compound flags are left alone.
    EXPECT_EQ(compound[0], 3) << "not written without the levy scheme";

    TaxRateEntry full[6] = {};
    full[0] = {-1, 0, 55, -1};
    double date = 0;
    uint16_t groupF = 9;
    ASSERT_EQ(FPFullGetTaxRate(&date, &count, &added, full, 5, &withLevy, &groupF), -1);
    EXPECT_EQ(full[0].rate, 1234);
    EXPECT_EQ(full[0].levyRate, 0);
    // Every field of the full entry is overwritten, including the test's -1 and 55.
    EXPECT_EQ(full[0].compound, 0);
    EXPECT_EQ(full[0].hasLevy, 0);
    EXPECT_EQ(groupF, 0);
    EXPECT_EQ(added, -1);
}

TEST_F(InfoQueryTest, TaxRateCountSixFillsOnlyTheSixthEntry) {
    // A count of 6 writes only the sixth entry: rates[0] keeps −1, while rates[5] becomes 0 and
    // levies[5] becomes 7, read from 0x0165.
    Poke(0x00, 0x0016, {6});
    Poke(0x10, 0x0150, Bytes(25, 0x11));
    Poke(0x10, 0x0165, {0x07, 0x00});
    int32_t rates[6] = {-1, -1, -1, -1, -1, -1}, levies[6] = {-1, -1, -1, -1, -1, -1};
    KrvBool16 compound[5] = {};
    uint8_t count = 0;
    KrvBool16 added = 0, withLevy = 0;
    ASSERT_EQ(FPGetTaxRate(rates, 5, levies, 5, compound, 4, &count, &added, &withLevy), -1);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(rates[0], -1);
    EXPECT_EQ(rates[5], 0);
    EXPECT_EQ(levies[5], 7);
}

TEST_F(InfoQueryTest, FullTaxTableLengthIsChecked) {
    // Count 2, options 10: exactly 9 bytes are expected.
    Poke(0x00, 0x0016, {2});
    // The two-byte rates are 0x10 = 16 and 0x20 = 32, followed by the options byte 0x10. taxDate
    // 01 02 03 is BCD day, month and year, giving 1 February 2003.
    Poke(0x10, 0x0150, {0x10, 0x00, 0x20, 0x00, 0x10});
    {
        auto lock = Emu().Lock();
        Emu().State().ext.taxDate = {0x01, 0x02, 0x03};
    }
    double date = 0;
    uint8_t count = 0;
    KrvBool16 added = 0, withLevy = 0;
    uint16_t groupF = 0;
    TaxRateEntry full[6] = {};
    ASSERT_EQ(FPFullGetTaxRate(&date, &count, &added, full, 5, &withLevy, &groupF), -1)
        << ErrorText();
    EXPECT_EQ(date, Date(2003, 2, 1));
    EXPECT_EQ(full[1].rate, 32);
    EXPECT_EQ(added, -1);

    // Eight bytes instead of nine fail the length check, after the count and date were already
    // written.
    Truncate(8);
    count = 0;
    EXPECT_EQ(FPFullGetTaxRate(&date, &count, &added, full, 5, &withLevy, &groupF), 0);
    EXPECT_EQ(ErrorText(), kFormatText);
    EXPECT_EQ(count, 2) << "count and date are written before the length test";

    // An empty reply counts as no data and leaves the count alone. Two or four bytes give a format
    // error after the count is written.
    for (size_t keep : {0u, 2u, 4u}) {
        Truncate(keep);
        count = 9;
        EXPECT_EQ(FPFullGetTaxRate(&date, &count, &added, full, 5, &withLevy, &groupF), 0);
        EXPECT_EQ(ErrorText(), keep == 0 ? kNoDataText : kFormatText);
        EXPECT_EQ(count, keep == 0 ? 9 : 2) << "the count is written before the length test";
    }
}

TEST_F(InfoQueryTest, FullTaxTableOfSixRatesFillsSixEntries) {
    // Six rates and the levy scheme: the sixth group's levy word lies where
    // the fifth levy word does, and its hasLevy comes from that word alone.
    Poke(0x00, 0x0016, {6});
    // Rates 1 to 6 are followed by options 0x20. The levy words start at 0x015D: the first is
    // 0x000A = 10, and the fifth, 0x8007, yields levyRate 7 and the compound flag for entry 4 as
    // well as groupF.
    Poke(0x10, 0x0150, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 0x20});
    Poke(0x10, 0x015D, {0x0A, 0x00, 0, 0, 0, 0, 0, 0, 0x07, 0x80, 0, 0});
    double date = 0;
    uint8_t count = 0;
    KrvBool16 added = 0, withLevy = 0;
    uint16_t groupF = 0;
    TaxRateEntry full[6] = {};
    ASSERT_EQ(FPFullGetTaxRate(&date, &count, &added, full, 5, &withLevy, &groupF), -1)
        << ErrorText();
    EXPECT_EQ(count, 6);
    EXPECT_EQ(withLevy, -1);
    EXPECT_EQ(full[0].levyRate, 10);
    EXPECT_EQ(full[0].hasLevy, -1);
    EXPECT_EQ(full[4].levyRate, 7);
    EXPECT_EQ(full[4].compound, -1);
    EXPECT_EQ(full[5].rate, 6);
    EXPECT_EQ(full[5].levyRate, 0);
    EXPECT_EQ(groupF, 0x8007);
    EXPECT_EQ(full[5].hasLevy, -1);

    // A count of 7 exceeds the table and is reported as a format error.
    Poke(0x00, 0x0016, {7});
    EXPECT_EQ(FPFullGetTaxRate(&date, &count, &added, full, 5, &withLevy, &groupF), 0);
    EXPECT_EQ(ErrorText(), kFormatText);
}

TEST_F(InfoQueryTest, FullTaxTableWritesNoMoreEntriesThanTheArrayHolds) {
    TaxRateEntry in[5] = {{0, 1, 0, 0}, {0, 2, 0, 0}, {0, 3, 0, 0}, {0, 4, 0, 0}, {0, 5, 0, 0}};
    ASSERT_EQ(FPSetTaxRate(0, 5, 0, in, 4, -1, 9), -1);
    TaxRateEntry out[3] = {};
    std::fill(std::begin(out), std::end(out), TaxRateEntry{7, 7, 7, 7});
    double date = 0;
    uint8_t count = 0;
    KrvBool16 added = 0, withLevy = 0;
    uint16_t groupF = 0;
    // Highest index 1 writes only out[0] and out[1]; out[2] keeps its sevens.
    ASSERT_EQ(FPFullGetTaxRate(&date, &count, &added, out, 1, &withLevy, &groupF), -1);
    EXPECT_EQ(out[1].rate, 2);
    EXPECT_EQ(out[2].rate, 7);
}

// ---- article, day totals, receipt sums
// -----------------------------------------------------------

TEST_F(InfoQueryTest, ArticleInfoReadsBothBlocks) {
    // Programs article 77 at price 12345 in group 4 with a Windows-1251 name, then sets its
    // counters directly in the emulator.
    ASSERT_EQ(FPProgArt(0, 2, 12345, 4, krv::platform::Utf8ToCp1251("Хліб").c_str(), 77), -1);
    {
        auto lock = Emu().Lock();
        auto &a = Emu().State().ext.articles.at(77);
        a.salesQty = 1500;
        a.salesFlags = 2;
        a.salesSum = 0x100000002ULL;
        a.returnsQty = 3;
        a.returnsFlags = 0;
        a.returnsSum = 40;
    }
    const int64_t code = 77;
    uint8_t nameLength = 0, taxGroup = 9, salesFlags = 0, returnsFlags = 9;
    const char *name = nullptr;
    int32_t price = 0, salesQty = 0, returnsQty = 0;
    int64_t salesSum = 0, returnsSum = 0;
    ASSERT_EQ(FPGetArticleInfo(&nameLength, &name, &price, &taxGroup, &salesQty, &salesFlags,
                               &salesSum, &returnsQty, &returnsFlags, &returnsSum, &code),
              -1)
        << ErrorText();
    // The request is the command byte followed by the code as six little-endian bytes.
    EXPECT_EQ(LastRequest(), (Bytes{0x29, 77, 0, 0, 0, 0, 0}));
    EXPECT_EQ(nameLength, 4);
    ASSERT_NE(name, nullptr);
    // і goes out as the Latin i and does not come back.
    EXPECT_EQ(krv::platform::Cp1251ToUtf8(name), "Хл"
                                                 "i"
                                                 "б");
    EXPECT_EQ(price, 12345);
    EXPECT_EQ(taxGroup, 4);
    EXPECT_EQ(salesQty, 1500);
    EXPECT_EQ(salesFlags, 2);
    EXPECT_EQ(salesSum, 0x100000002LL);
    EXPECT_EQ(returnsQty, 3);
    EXPECT_EQ(returnsFlags, 0);
    EXPECT_EQ(returnsSum, 40);

    {
        auto lock = Emu().Lock();
        // returnsFirst makes the emulator send the returns block first, but the driver still puts
        // each block in its own outputs.
        Emu().State().ext.articles.at(77).returnsFirst = true;
    }
    ASSERT_EQ(FPGetArticleInfo(&nameLength, &name, &price, &taxGroup, &salesQty, &salesFlags,
                               &salesSum, &returnsQty, &returnsFlags, &returnsSum, &code),
              -1);
    EXPECT_EQ(salesQty, 1500) << "bit 7 of the length byte swaps the blocks on the wire";
    EXPECT_EQ(salesSum, 0x100000002LL);
    EXPECT_EQ(returnsSum, 40);
}

TEST_F(InfoQueryTest, ArticleInfoMalformedReplies) {
    ASSERT_EQ(FPProgArt(0, 0, 1, 0, "Salt5", 5), -1);
    const int64_t code = 5;
    uint8_t nameLength = 0, taxGroup = 0, flags = 0;
    const char *name = nullptr;
    int32_t price = 0, qty = 0;
    int64_t sum = 0;
    // Keeping 28 bytes is too short, so the call fails, but the name length of 5 has already been
    // written.
    Truncate(28);
    EXPECT_EQ(FPGetArticleInfo(&nameLength, &name, &price, &taxGroup, &qty, &flags, &sum, &qty,
                               &flags, &sum, &code),
              0);
    EXPECT_EQ(ErrorText(), kFormatText);
    EXPECT_EQ(nameLength, 5);
    Truncate(0);
    EXPECT_EQ(FPGetArticleInfo(&nameLength, &name, &price, &taxGroup, &qty, &flags, &sum, &qty,
                               &flags, &sum, &code),
              0);
    EXPECT_EQ(ErrorText(), kNoDataText);
    // A null code pointer is refused.
    EXPECT_EQ(FPGetArticleInfo(&nameLength, &name, &price, &taxGroup, &qty, &flags, &sum, &qty,
                               &flags, &sum, nullptr),
              0);
}

TEST_F(InfoQueryTest, DayReportFieldsAndShape) {
    Poke(0x10, 0x301B, {0x34, 0x12});
    Poke(0x10, 0x3077, {0x07, 0x00});
    // 0x3022 is sales group 1 (0x301D + 5) and 0x3092 is returns group 5 (0x3079 + 25); the bytes
    // 00 01 00 00 00 read as 256.
    Poke(0x10, 0x3022, {5, 0, 0, 0, 0});
    Poke(0x10, 0x3092, {0, 1, 0, 0, 0});
    {
        auto lock = Emu().Lock();
        auto &ext = Emu().State().ext;
        ext.daySalesByForm[3] = 333;
        ext.dayReturnsByForm[9] = 999;
        ext.salesMarkups = 1;
        ext.salesDiscounts = 2;
        ext.cashIn = 3;
        ext.returnsMarkups = 4;
        ext.returnsDiscounts = 5;
        ext.cashOut = 0x0500000000ULL;
    }
    int16_t salesCount = 0, returnsCount = 0;
    int64_t sg[6] = {}, sf[10] = {}, rg[6] = {}, rf[11] = {};
    // rf holds eleven entries but its highest index is given as 9, so rf[10] must keep −7.
    rf[10] = -7;
    int64_t sm = 0, sd = 0, rm = 0, rd = 0, in = 0, out = 0;
    ASSERT_EQ(FPGetDayReport(&salesCount, &returnsCount, sg, 5, sf, 9, rg, 5, rf, 9, &sm, &sd, &rm,
                             &rd, &in, &out),
              -1)
        << ErrorText();
    EXPECT_EQ(LastRequest(), Bytes{0x2A});
    EXPECT_EQ(salesCount, 1234);
    EXPECT_EQ(returnsCount, 7);
    EXPECT_EQ(sg[1], 5);
    EXPECT_EQ(sf[3], 333);
    EXPECT_EQ(rg[5], 256);
    EXPECT_EQ(rf[9], 999);
    EXPECT_EQ(rf[10], -7);
    EXPECT_EQ(sm, 1);
    EXPECT_EQ(sd, 2);
    EXPECT_EQ(in, 3);
    EXPECT_EQ(rm, 4);
    EXPECT_EQ(rd, 5);
    EXPECT_EQ(out, 0x0500000000LL);

    // A 193-byte reply fails before any output is written, so salesCount keeps −1.
    Truncate(193);
    salesCount = -1;
    EXPECT_EQ(FPGetDayReport(&salesCount, &returnsCount, sg, 5, sf, 9, rg, 5, rf, 9, &sm, &sd, &rm,
                             &rd, &in, &out),
              0);
    EXPECT_EQ(ErrorText(), kFormatText);
    EXPECT_EQ(salesCount, -1);
}

TEST_F(InfoQueryTest, CheckSumsCopyTheBreakdown) {
    {
        auto lock = Emu().Lock();
        auto &ext = Emu().State().ext;
        ext.receiptByGroup[0] = 100;
        ext.receiptByGroup[5] = 600;
        ext.receiptByForm[3] = 0x01020304;
        ext.receiptByForm[9] = 9;
    }
    int32_t groups[6] = {}, forms[10] = {};
    ASSERT_EQ(FPGetCheckSums(groups, 5, forms, 9), -1);
    EXPECT_EQ(LastRequest(), Bytes{0x2B});
    EXPECT_EQ(groups[0], 100);
    EXPECT_EQ(groups[5], 600);
    EXPECT_EQ(forms[3], 0x01020304);
    EXPECT_EQ(forms[9], 9);
    int32_t small[2] = {-1, -1};
    // Highest index 0 writes only small[0].
    ASSERT_EQ(FPGetCheckSums(small, 0, forms, 9), -1);
    EXPECT_EQ(small[0], 100);
    EXPECT_EQ(small[1], -1);

    // Keeping 63 bytes gives a format error, and an empty reply gives the no-data error.
    Truncate(63);
    EXPECT_EQ(FPGetCheckSums(groups, 5, forms, 9), 0);
    EXPECT_EQ(ErrorText(), kFormatText);
    Truncate(0);
    EXPECT_EQ(FPGetCheckSums(groups, 5, forms, 9), 0);
    EXPECT_EQ(ErrorText(), kNoDataText);
}

} // namespace
