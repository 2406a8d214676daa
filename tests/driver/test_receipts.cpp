// Receipt commands end to end: the driver's payloads and argument checks, and
// the emulated printer's answers.
#include "support_link.h"

#include "codepage.h"
#include "errors.h"
#include "link.h"

#include <cstdint>
#include <string>

using krv::emu::Fault;
using krv::emu::FaultSpec;
using krv::emu::Reply;
using krv::test::EmulatorTest;
using Bytes = std::vector<uint8_t>;

namespace {

using krv::test::Cp;
using krv::test::Oem;

// Joins byte vectors in the order given, so an expected request can be built around an OEM-encoded
// name whose length is not written out by hand.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Wraps the driver's sale call and the error-code read, and keeps the two values a sale line
// reports so that later assertions can look at them.
class ReceiptTest : public EmulatorTest {
  protected:
    // Both start at -1 so a test can tell that the driver wrote them; the tests show a refused or
    // unreadable exchange leaves them at 0.
    int64_t cost = -1, sum = -1;

    // Returns true only when FPSale returns -1, the driver's success value; the argument after the
    // group stays 0 so the name is sent, and a requested barcode goes as -1.
    bool Sale(int32_t quantity, uint8_t flags, int32_t price, uint8_t group = 0,
              const std::string &name = "Хліб", int64_t code = 1, bool barcode = false) {
        // The converted name is held in a local so the pointer from c_str() stays valid for the
        // whole call.
        const std::string cp = Cp(name);
        return FPSale(&cost, &sum, quantity, flags, price, group, 0, barcode ? -1 : 0, cp.c_str(),
                      code) == -1;
    }
    // Only the code of the last exchange matters here; the status and extra bytes are read and
    // dropped.
    uint8_t LastCode() {
        uint8_t code = 0, status = 0, ext = 0;
        FPCodeError(&code, &status, &ext);
        return code;
    }
};

// ---- sale and payout lines ----------------------------------------------------

TEST_F(ReceiptTest, SaleSendsItsFieldsAndReturnsLineValueAndReceiptSum) {
    const std::string name = Cp("Масло");
    // Quantity 1500 goes as three little-endian bytes (DC 05 00), price 1250 as four (E2 04 00
    // 00), group 0 as 0x80, then the name's length 5, the name, and code 7 in six bytes.
    ASSERT_EQ(FPSale(&cost, &sum, 1500, 0x03, 1250, 0, 0, 0, name.c_str(), 7), -1) << ErrorText();
    EXPECT_EQ(LastRequest(),
              Concat({{0x12, 0xDC, 0x05, 0x00, 0x03, 0xE2, 0x04, 0x00, 0x00, 0x80, 0x05},
                      Oem("Масло"),
                      {0x07, 0x00, 0x00, 0x00, 0x00, 0x00}}));
    EXPECT_EQ(cost, 1875); // 1,500 x 12,50
    EXPECT_EQ(sum, 1875);
    // 2,000 x 3,00 gives a line of 600, and the receipt sum grows from 1875 to 2475.
    ASSERT_TRUE(Sale(2000, 0x03, 300, 1));
    EXPECT_EQ(cost, 600);
    EXPECT_EQ(sum, 2475);
}

// A sale in a tax group without a rate is refused with 17: every group of
// a printer as it comes new, those past the count programmed; group Е goes
// with any programmed table.
TEST_F(ReceiptTest, SaleInAGroupWithoutARateIsRefused) {
    // Each row programs a rate count, sells in one group and says whether the printer should take
    // the line.
    const struct {
        uint8_t rates, group;
        bool sold;
    } rows[] = {{0, 0, false}, {0, 5, false}, {2, 1, true}, {2, 2, false}, {2, 5, true}};
    for (const auto &[rates, group, sold] : rows) {
        SCOPED_TRACE(testing::Message() << int(rates) << " rates, group " << int(group));
        {
            // The lock is held only for the write; the block ends before Sale, so the emulator can
            // answer unhindered.
            auto lock = Emu().Lock();
            Emu().State().ext.WriteLe(krv::emu::mem::kBank00, krv::emu::mem::kTaxCount, rates, 1);
        }
        EXPECT_EQ(Sale(1, 0, 100, group), sold) << ErrorText();
        if (!sold) {
            // A refusal here must come from the printer as 0x17, not from the driver's own group
            // check, which accepts groups 0 to 5.
            EXPECT_EQ(LastCode(), 0x17);
        }
    }
}

TEST_F(ReceiptTest, NegativePriceGoesAsSignAndMagnitudeAndComesBackNegative) {
    // A first line of 50,00 leaves room for a return of 12,50: 5000 - 1250 = 3750.
    ASSERT_TRUE(Sale(1, 0, 5000));
    ASSERT_TRUE(Sale(1, 0, -1250));
    const Bytes request = LastRequest();
    // Bytes 5 to 8 are the price: the magnitude 1250 little-endian, with the sign in the top bit
    // of the last byte.
    EXPECT_EQ(Bytes(request.begin() + 5, request.begin() + 9), (Bytes{0xE2, 0x04, 0x00, 0x80}));
    EXPECT_EQ(cost, -1250);
    EXPECT_EQ(sum, 3750);
    // More taken back than sold: the printer refuses it.
    EXPECT_FALSE(Sale(1, 0, -4000));
    EXPECT_EQ(LastCode(), 0x1B);
    EXPECT_EQ(cost, 0);
    EXPECT_EQ(sum, 0);
}

// A name-register argument of -1 sends 0xFF where the name length goes, and the name itself is
// never sent.
TEST_F(ReceiptTest, NameFromRegisterSendsFFAndNoName) {
    const std::string name = Cp("не отправляется");
    EXPECT_EQ(FPSale(&cost, &sum, 1, 0, 100, 2, -1, -1, name.c_str(), 55), 0);
    EXPECT_EQ(LastRequest(), (Bytes{0x12, 0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x82,
                                    0xFF, 55, 0, 0, 0, 0, 0}));
    // The driver reports this refusal as 0, the same value a refused payment returns.
    EXPECT_EQ(LastCode(), 0x1C); // no such article programmed
    {
        auto lock = Emu().Lock();
        // Once article 55 exists, the same sale succeeds even with a null name, since no name is
        // read.
        Emu().State().ext.articles[55] = krv::emu::ArticleRecord{};
    }
    EXPECT_EQ(FPSale(&cost, &sum, 1, 0, 100, 2, -1, 0, nullptr, 55), -1) << ErrorText();
    EXPECT_EQ(sum, 100);
}

TEST_F(ReceiptTest, BarcodeBitOnlyForAValidCheckDigit) {
    // Byte 4 of the request is the flags byte; a valid barcode adds 0x40 to the 0 passed in.
    auto flagsSent = [&](int64_t code, bool barcode) {
        EXPECT_TRUE(Sale(1, 0, 100, 0, "Товар", code, barcode)) << ErrorText();
        return LastRequest().at(4);
    };
    EXPECT_EQ(flagsSent(4006381333931, true), 0x40);
    EXPECT_EQ(flagsSent(4006381333932, true), 0x00); // wrong check digit: sent plain
    EXPECT_EQ(flagsSent(17, true), 0x40);            // 0000000000017 after padding
    EXPECT_EQ(flagsSent(18, true), 0x00);
    EXPECT_EQ(flagsSent(12345678901231, true), 0x00); // 14 digits
    EXPECT_EQ(flagsSent(4006381333931, false), 0x00); // not asked for
    EXPECT_EQ(flagsSent(-4006381333931, true), 0x00); // no digits form
}

// Checks the driver's argument checks: none of them sends a request, and the message for the first
// failed check is the one that stays.
TEST_F(ReceiptTest, ArgumentChecksRunBeforeAnythingIsSent) {
    ASSERT_TRUE(Sale(1, 0, 100));
    const size_t before = RequestCount();
    // A refused check leaves code and status of the exchange before it.
    EmulatorTest::Emu().SetHeaderOverride({0x00, 0x15, 0x00});
    EXPECT_FALSE(Sale(1, 0, 100));
    EmulatorTest::Emu().ClearHeaderOverride();
    const size_t afterRefusal = RequestCount();

    // 16777216 is 2^24 and does not fit the three-byte quantity; group 9 is wrong too, but the
    // quantity is judged first.
    EXPECT_FALSE(Sale(16777216, 0, 100, 9));
    EXPECT_EQ(ErrorText(), "Передаваемое количество больше допустимого!");
    EXPECT_EQ(LastCode(), 0x15);
    EXPECT_FALSE(Sale(-1, 0, 100));
    EXPECT_EQ(ErrorText(), "Передаваемое количество больше допустимого!");
    EXPECT_FALSE(Sale(1, 0, 100, 6));
    EXPECT_EQ(ErrorText(), "Несуществующая налоговая группа");
    EXPECT_FALSE(Sale(1, 0, 100, 0, std::string(71, 'A')));
    EXPECT_EQ(ErrorText(), "Название товара превышает 70 символов!");
    // INT32_MIN has no magnitude that fits 31 bits beside the sign bit.
    EXPECT_FALSE(Sale(1, 0, INT32_MIN));
    EXPECT_EQ(ErrorText(), "Недопустимая цена товара!");
    // The price is judged before the tax group, the group before the name.
    EXPECT_FALSE(Sale(1, 0, INT32_MIN, 6));
    EXPECT_EQ(ErrorText(), "Недопустимая цена товара!");
    EXPECT_FALSE(Sale(1, 0, 100, 6, std::string(71, 'A')));
    EXPECT_EQ(ErrorText(), "Несуществующая налоговая группа");
    // The payout call shares the quantity limit with the sale.
    EXPECT_FALSE(FPPayMoney(&cost, &sum, 16777216, 0, 1, 0, 0, 0, "x", 1));
    EXPECT_EQ(RequestCount(), afterRefusal);
    EXPECT_GT(afterRefusal, before);

    // The upper limits still pass: 16777215 is 2^24 - 1, and 70 characters is the longest name.
    EXPECT_TRUE(Sale(16777215, 3, 1, 0, std::string(70, 'A'))) << ErrorText();
}

TEST_F(ReceiptTest, SaleIsStrictAboutTheShiftBitPaymentIsNot) {
    ASSERT_TRUE(Sale(1, 0, 1000));
    {
        auto lock = Emu().Lock();
        Emu().State().SetShiftOver24h(true);
    }
    // The printer still books this 5,00 line, as the payment below shows against 15,00, but the
    // driver reports a failure because of the shift bit.
    EXPECT_FALSE(Sale(1, 0, 500));
    EXPECT_NE(ErrorText().find("Превышение продолжительности смены"), std::string::npos);
    EXPECT_EQ(cost, 0);
    EXPECT_EQ(sum, 0);
    int32_t amount = -1;
    int16_t change = 1;
    // Here the same bit leaves the result at -1, yet the error text still carries the printer's
    // message.
    EXPECT_EQ(FPPayment(&amount, &change, 3, 2000, 0, -1), -1);
    EXPECT_NE(ErrorText().find("Продолжительность смены больше 24 часов."), std::string::npos);
    EXPECT_EQ(change, -1);
    EXPECT_EQ(amount, 500); // 2000 paid for 1500
}

TEST_F(ReceiptTest, PayoutLinesAndMixedReceiptsAreRefusedByThePrinter) {
    // A payout line opens a payout receipt (command 0x08), after which the printer forbids sales.
    ASSERT_EQ(FPPayMoney(&cost, &sum, 1, 0, 700, 0, 0, 0, "x", 3), -1) << ErrorText();
    EXPECT_EQ(LastRequest().at(0), 0x08);
    EXPECT_EQ(sum, 700);
    EXPECT_FALSE(Sale(1, 0, 100));
    EXPECT_EQ(ErrorText(), "\r\nОткрыт чек выплат, продажи запрещены");
}

// ---- payment --------------------------------------------------------------------

TEST_F(ReceiptTest, PaymentPayloadsAndTheChangeOrRestReply) {
    int32_t amount = -1;
    int16_t change = 1;
    ASSERT_TRUE(Sale(1, 0, 1900));
    // Form 0 with 10,00 against 19,00 leaves change at 0 and amount at the 9,00 still owed.
    ASSERT_EQ(FPPayment(&amount, &change, 0, 1000, 0, -1), -1) << ErrorText();
    EXPECT_EQ(LastRequest(), (Bytes{0x14, 0x00, 0xE8, 0x03, 0x00, 0x00}));
    EXPECT_EQ(change, 0);
    EXPECT_EQ(amount, 900); // still to pay
    // Change comes from cash only.
    EXPECT_EQ(FPPayment(&amount, &change, 1, 5000, 0, -1), 0);
    EXPECT_EQ(LastCode(), 0x2B);
    EXPECT_EQ(amount, 0);
    // Form 3 takes 10,00 against 9,00; change -1 marks amount as the 1,00 handed back, and the
    // receipt closes.
    ASSERT_EQ(FPPayment(&amount, &change, 3, 1000, 0, -1), -1) << ErrorText();
    EXPECT_EQ(change, -1);
    EXPECT_EQ(amount, 100);
    // No receipt open any more.
    EXPECT_EQ(FPPayment(&amount, &change, 3, 100, 0, -1), 0);
    EXPECT_EQ(ErrorText(), "\r\nКоманда запрещена, чек не открыт");
}

TEST_F(ReceiptTest, PaymentOfTheRestAndTheNonFiscalMark) {
    int32_t amount = -1;
    int16_t change = 1;
    ASSERT_TRUE(Sale(1, 0, 1900));
    // An amount of 0 with -1 in the next argument pays the rest: the top bit 0x80 of the amount's
    // last byte is set.
    ASSERT_EQ(FPPayment(&amount, &change, 3, 0, -1, -1), -1) << ErrorText();
    EXPECT_EQ(LastRequest(), (Bytes{0x14, 0x03, 0x00, 0x00, 0x00, 0x80}));
    EXPECT_EQ(change, -1);
    EXPECT_EQ(amount, 0);
    ASSERT_TRUE(Sale(1, 0, 100));
    // Only the low 16 bits of `fiscal` count.
    ASSERT_EQ(FPPayment(&amount, &change, 3, 0, -1, 0x10000), -1) << ErrorText();
    EXPECT_EQ(LastRequest(), (Bytes{0x14, 0x43, 0x00, 0x00, 0x00, 0x80}));
}

TEST_F(ReceiptTest, PaymentArgumentChecks) {
    int32_t amount = -1;
    int16_t change = 1;
    const size_t before = RequestCount();
    // A refused form clears both outputs and sends nothing.
    EXPECT_EQ(FPPayment(&amount, &change, 10, 100, 0, -1), 0);
    EXPECT_EQ(ErrorText(), "Недопустимая форма оплаты!");
    EXPECT_EQ(amount, 0);
    EXPECT_EQ(change, 0);
    // A negative amount would set the pay-the-rest bit.
    EXPECT_EQ(FPPayment(&amount, &change, 3, -5, 0, -1), 0);
    EXPECT_EQ(ErrorText(), "Недопустимая сумма оплаты!");
    EXPECT_EQ(RequestCount(), before);
}

// ---- discounts and markups ------------------------------------------------------

TEST_F(ReceiptTest, DiscountAndMarkupForms) {
    int64_t value = -1, receiptSum = -1;
    ASSERT_TRUE(Sale(1, 0, 1875));
    // Type 0 sends the percent 10 and ignores the amount 999; 0x02 in the top byte marks a percent
    // and -1 adds 0x80. 10% of 1875 is 187,5, reported as -188, leaving 1687.
    ASSERT_EQ(FPDiscount(&value, &receiptSum, 0, 10, 999, -1, ""), -1) << ErrorText();
    EXPECT_EQ(LastRequest(), (Bytes{0x23, 0x00, 0x0A, 0x00, 0x00, 0x82, 0x00}));
    EXPECT_EQ(value, -188);
    EXPECT_EQ(receiptSum, 1687);
    // Type 2 is a percent markup: 10% of 1687 is 168,7, reported as 169; a 0 instead of -1 leaves
    // 0x80 clear.
    ASSERT_EQ(FPDiscount(&value, &receiptSum, 2, 10, 0, 0, nullptr), -1) << ErrorText();
    EXPECT_EQ(LastRequest(), (Bytes{0x23, 0x02, 0x0A, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_EQ(value, 169);
    const std::string note = Cp("Знижка");
    // Type 3 sends the amount 250 without the percent bit; the note's length 6 goes ahead of its
    // OEM bytes. 1856 - 250 = 1606.
    ASSERT_EQ(FPDiscount(&value, &receiptSum, 3, 5, 250, -1, note.c_str()), -1) << ErrorText();
    EXPECT_EQ(LastRequest(), Concat({{0x23, 0x03, 0xFA, 0x00, 0x00, 0x80, 0x06}, Oem("Знижка")}));
    EXPECT_EQ(value, -250);
    EXPECT_EQ(receiptSum, 1606);
}

TEST_F(ReceiptTest, DiscountArgumentChecksAndPrinterRefusals) {
    int64_t value = -1, receiptSum = -1;
    // This request is sent, and the printer refuses it as no receipt is open.
    EXPECT_EQ(FPDiscount(&value, &receiptSum, 1, 0, 100, -1, ""), 0);
    EXPECT_EQ(LastCode(), 0x27); // no receipt
    const size_t before = RequestCount();
    // All the driver's own checks below send nothing and zero both outputs.
    EXPECT_EQ(FPDiscount(&value, &receiptSum, 4, 10, 0, -1, ""), 0);
    EXPECT_EQ(ErrorText(), "Неправильный тип скидки!");
    EXPECT_EQ(FPDiscount(&value, &receiptSum, 1, 0, 100, -1, std::string(26, 'x').c_str()), 0);
    EXPECT_EQ(ErrorText(), "Длина пояснительной строки больше 25 символов!");
    EXPECT_EQ(FPDiscount(&value, &receiptSum, 1, 0, -100, -1, ""), 0);
    EXPECT_EQ(ErrorText(), "Недопустимое значение скидки/наценки!");
    EXPECT_EQ(FPDiscount(&value, &receiptSum, 0, 0x02000000, 0, -1, ""), 0);
    EXPECT_EQ(ErrorText(), "Недопустимое значение скидки/наценки!");
    // An amount reaching bit 25 would arrive as a percent.
    EXPECT_EQ(FPDiscount(&value, &receiptSum, 3, 0, 0x02000000, 0, ""), 0);
    EXPECT_EQ(ErrorText(), "Недопустимое значение скидки/наценки!");
    EXPECT_EQ(RequestCount(), before);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(receiptSum, 0);

    FPComment("x", 0); // opens a receipt without lines
    // 25 characters pass the driver's check, so the refusal text comes from the printer.
    EXPECT_EQ(FPDiscount(&value, &receiptSum, 1, 0, 10, -1, std::string(25, 'x').c_str()), 0);
    EXPECT_EQ(ErrorText(), "\r\nНе было продаж/выплат, скидка невозможна");
}

// ---- comments, the zero receipt, void ---------------------------------------------

TEST_F(ReceiptTest, CommentLengthAndAttribute) {
    const std::string text27(27, 'c');
    ASSERT_EQ(FPComment(text27.c_str(), -1), -1) << ErrorText();
    // The length byte carries 27 with 0x80 added for the attribute -1; 27 characters is the
    // largest comment accepted.
    EXPECT_EQ(LastRequest().at(1), 0x80 | 27);
    EXPECT_EQ(LastRequest().size(), 2u + 27);
    const size_t before = RequestCount();
    EXPECT_EQ(FPComment(std::string(28, 'c').c_str(), 0), 0);
    EXPECT_EQ(ErrorText(), "Длина коментария превышает допустимую длину");
    EXPECT_EQ(RequestCount(), before);
    const std::string ua = Cp("Ґава і №5");
    ASSERT_EQ(FPComment(ua.c_str(), 0), -1);
    const Bytes sent = LastRequest();
    // The length is that of the converted text, and attribute 0 leaves the high bit clear.
    EXPECT_EQ(sent.at(1), ua.size());
    EXPECT_EQ(sent.at(2), 0xF6); // Ґ as the OEM byte of Ў
    EXPECT_EQ(Bytes(sent.end() - 4, sent.end()),
              (Bytes{'i', ' ', 'N', '5'})); // і and № substituted
}

TEST_F(ReceiptTest, CommentAfterPaymentsBeganIsRefused) {
    int32_t amount = 0;
    int16_t change = 0;
    ASSERT_TRUE(Sale(1, 0, 1000));
    ASSERT_EQ(FPPayment(&amount, &change, 3, 100, 0, -1), -1);
    EXPECT_EQ(FPComment("late", 0), 0);
    EXPECT_EQ(ErrorText(), "\r\nКоманда запрещена после начала оплат");
    EXPECT_FALSE(Sale(1, 0, 100));
    // After a payment has begun, the printer refuses a sale with 0x2E.
    EXPECT_EQ(LastCode(), 0x2E);
}

TEST_F(ReceiptTest, ZeroReceiptSendsItsThreeCommands) {
    ASSERT_TRUE(Sale(1, 0, 1000)); // voided by the zero receipt
    // Clearing the records leaves only the zero receipt's own requests to count.
    Emu().ClearRecords();
    ASSERT_EQ(FPNullCheck(), -1) << ErrorText();
    const auto requests = Emu().Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], Bytes{0x0F});
    // 0x0C is the length 12 of the comment text.
    EXPECT_EQ(requests[1], Concat({{0x0B, 0x0C}, Oem("НУЛЬОВИЙ ЧЕК")}));
    // The last step pays the rest in form 3, the same payload as paying the rest in
    // PaymentOfTheRestAndTheNonFiscalMark.
    EXPECT_EQ(requests[2], (Bytes{0x14, 0x03, 0x00, 0x00, 0x00, 0x80}));
    auto lock = Emu().Lock();
    EXPECT_EQ(Emu().State().receipt.kind, krv::emu::ReceiptKind::None);
    EXPECT_EQ(Emu().State().ext.ReadLe(0x10, 0x2F74, 2), 1u); // one voided sales receipt
}

TEST_F(ReceiptTest, ZeroReceiptStopsAtTheFirstFailedStep) {
    // The fault hits the first step, the void, so it is the only request sent.
    Emu().QueueFault(Fault::BadChecksum);
    EXPECT_EQ(FPNullCheck(), 0);
    EXPECT_EQ(ErrorText(), krv::drv::kTimeoutText);
    EXPECT_EQ(Emu().Requests().size(), 1u);

    // The comment step is judged strictly: the shift bit alone stops it.
    Emu().ClearRecords();
    // This reply succeeds but carries the status byte 0x20, which the driver does not accept for
    // this step; the payment step is never sent.
    Emu().SetHandler(0x0B, [](krv::emu::PrinterEmulator &, std::span<const uint8_t>) {
        return Reply{0, {}, uint8_t{0x20}, {}, 0};
    });
    EXPECT_EQ(FPNullCheck(), 0);
    EXPECT_EQ(Emu().Requests().size(), 2u);

    Emu().ClearRecords();
    Emu().SetHandler(0x0B, [](krv::emu::PrinterEmulator &, std::span<const uint8_t>) {
        // A refusal by the printer stops the sequence too, and its own text is reported.
        return Reply::Error(0x19);
    });
    EXPECT_EQ(FPNullCheck(), 0);
    EXPECT_EQ(ErrorText(), "\r\nНедопустимые коды символов");
    EXPECT_EQ(Emu().Requests().size(), 2u);
}

TEST_F(ReceiptTest, VoidAndLineFeed) {
    ASSERT_TRUE(Sale(1, 0, 1000));
    ASSERT_EQ(FPResetOrder(), -1);
    EXPECT_EQ(LastRequest(), Bytes{0x0F});
    ASSERT_EQ(FPLineFeed(), -1);
    EXPECT_EQ(LastRequest(), Bytes{0x0E});
    ASSERT_TRUE(Sale(1, 0, 300));
    // The void emptied the receipt, so the new line starts a new sum.
    EXPECT_EQ(sum, 300); // a new receipt
}

// ---- cash in and out ------------------------------------------------------------------

TEST_F(ReceiptTest, CashInAndOutMoveTheDrawer) {
    ASSERT_EQ(FPInToCash(150), -1) << ErrorText();
    // Cash in is 0x10 followed by the amount as four little-endian bytes; cash out uses 0x18.
    EXPECT_EQ(LastRequest(), (Bytes{0x10, 0x96, 0x00, 0x00, 0x00}));
    ASSERT_EQ(FPOutOfCash(100), -1) << ErrorText();
    EXPECT_EQ(LastRequest(), (Bytes{0x18, 0x64, 0x00, 0x00, 0x00}));
    // 1,50 in and 1,00 out leave 0,50, so 0,51 cannot be paid out.
    EXPECT_EQ(FPOutOfCash(51), 0);
    EXPECT_EQ(ErrorText(), "\r\nПопытка выдачи большей суммы наличных, чем в денежном ящике");
    int64_t drawer = -1;
    ASSERT_EQ(FPGetMoneyInBox(&drawer), -1);
    EXPECT_EQ(drawer, 50);

    // The whole unsigned range reaches the wire: 42 949 672,95 is passed as -1.
    EXPECT_EQ(FPInToCash(-1), -1) << ErrorText();
    EXPECT_EQ(LastRequest(), (Bytes{0x10, 0xFF, 0xFF, 0xFF, 0xFF}));

    ASSERT_TRUE(Sale(1, 0, 100));
    // With a receipt open the printer refuses cash in with 0x2C.
    EXPECT_EQ(FPInToCash(1), 0);
    EXPECT_EQ(LastCode(), 0x2C);
}

// ---- replies that do not hold what they should ------------------------------------------

TEST_F(ReceiptTest, ShortOrMissingReplyDataFailsWithAClearText) {
    // The truncated reply lacks the data the sale reports, so the driver gives the format text and
    // zeroes both outputs.
    Emu().QueueFault(FaultSpec{Fault::TruncatedData, 1, 7});
    EXPECT_FALSE(Sale(1, 0, 100));
    EXPECT_EQ(ErrorText(), "Ответная посылка не соответствует формату данных!");
    EXPECT_EQ(cost, 0);
    EXPECT_EQ(sum, 0);

    Emu().QueueFault(Fault::ShortPayload);
    EXPECT_FALSE(Sale(1, 0, 100));
    // This fault ends in the timeout text rather than the format text.
    EXPECT_EQ(ErrorText(), krv::drv::kTimeoutText);

    int32_t amount = -1;
    int16_t change = 1;
    Emu().QueueFault(Fault::AckEnq);
    // The payment reports the format text and clears amount.
    EXPECT_EQ(FPPayment(&amount, &change, 3, 0, -1, -1), 0);
    EXPECT_EQ(ErrorText(), "Ответная посылка не соответствует формату данных!");
    EXPECT_EQ(amount, 0);

    int64_t value = -1, receiptSum = -1;
    ASSERT_TRUE(Sale(1, 0, 100));
    Emu().QueueFault(FaultSpec{Fault::TruncatedData, 1, 3});
    // A discount whose reply is cut short zeroes both of its outputs.
    EXPECT_EQ(FPDiscount(&value, &receiptSum, 1, 0, 10, -1, ""), 0);
    EXPECT_EQ(ErrorText(), "Ответная посылка не соответствует формату данных!");
    EXPECT_EQ(value, 0);
    EXPECT_EQ(receiptSum, 0);
}

TEST_F(ReceiptTest, NullOutputPointersAreSkipped) {
    // Both calls still succeed when given null output pointers.
    EXPECT_EQ(FPSale(nullptr, nullptr, 1, 0, 100, 0, 0, 0, nullptr, 1), -1) << ErrorText();
    EXPECT_EQ(FPPayment(nullptr, nullptr, 3, 0, -1, -1), -1) << ErrorText();
}

} // namespace
