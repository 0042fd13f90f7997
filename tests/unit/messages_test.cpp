// The error message catalogue: every text byte for byte in code page 866.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "errors/messages.h"
#include "text/code_page.h"

namespace {

// The catalogue's texts as UTF-8, converted here to code page 866.
std::string Cp866(std::string_view utf8) {
  // A nonzero return from the conversion fails the calling test and prints the UTF-8 text, so a
  // bad expected text is told apart from a wrong message. The check doesn't stop the test: the
  // converted bytes are still returned and compared.
  std::string out;
  EXPECT_EQ(AppendCp866OfUtf8(out, utf8, '?'), 0) << utf8;
  return out;
}

// Turns the result into a std::string, so a comparison covers its length as well as its bytes.
std::string Bytes(const Str255& s) { return s.Str(); }

// Restores LastXmsError whatever a test leaves in it.
struct XmsErrorScope {
  // This initializer runs before the constructor's body, so it keeps the value from before the
  // scope sets its own.
  uint8_t Saved = LastXmsError;
  explicit XmsErrorScope(uint8_t v) { LastXmsError = v; }
  ~XmsErrorScope() { LastXmsError = Saved; }
};

// One expected message: the code passed to ErrorText and its text as UTF-8, which goes through
// Cp866 before it is compared.
struct MessageRow {
  int16_t Code;
  const char* Utf8;
};

// Serves two tests: as the expected texts, and as the list of codes that the sweep over the ranges
// must skip. A message added to the catalogue for a code from -100 to 1200 needs a row here, or
// the sweep expects the numbered text for it. Code 1050 has no row because its text depends on
// LastXmsError.
const MessageRow kRows[] = {
    {1, "Неверный номер функции"},
    {2, "Файл не найден"},
    {3, "Путь не найден"},
    {4, "Слишком много открытых файлов"},
    {5, "Отказано в доступе к файлу"},
    {6, "Неверный хэндл файла"},
    {12, "Неверный код доступа к файлу"},
    {15, "Неверный номер дисковода"},
    {16, "Невозможно удалить текущий каталог"},
    {17, "Невозможно переименовать на другой диск"},
    {18, "Больше нет файлов"},
    {100, "Ошибка чтения с диска"},
    {101, "Нет места на диске"},
    {102, "Файлу не присвоено имя"},
    {103, "Файл не открыт"},
    {104, "Файл не открыт для чтения"},
    {105, "Файл не открыт для записи"},
    {106, "Неверный формат данных в файле"},
    {123, "Недопустимое имя файла"},
    {150, "Диск защищен от записи"},
    {152, "Дисковод не готов"},
    {154, "Ошибка CRC в данных"},
    {156, "Ошибка позиционирования на диске"},
    {157, "Неизвестный тип носителя"},
    {158, "Сектор не найден"},
    {159, "На принтере нет бумаги"},
    {160, "Ошибка записи на устройство"},
    {161, "Ошибка чиения с устройства"},
    {162, "Сбой аппаратуры или SHARE violation"},
    {200, "Деление на ноль"},
    {201, "Ошибка диапазона"},
    {202, "Переполнение стека"},
    {203, "Недостаточно памяти при вызове GetMem"},
    {204, "Неверный указатель в FreeMem"},
    {205, "Переполнение при операции с плавающей точкой"},
    {207, "Недопустимая операция с плавающей точкой"},
    {208, "Оверлей не инициализирован"},
    {209, "Ошибка чтения оверлея"},
    {210, "Объект не инициализирован"},
    {211, "Вызов абстрактного метода"},
    {212, "Ошибка регистрации потока"},
    {213, "Индекс коллекции вне диапазона"},
    {214, "Переполнение коллекции"},
    {215, "Ошибка арифметического переполнения"},
    {216, "Ошибка защищенного режима(\"Exception 13\")"},
    {1000, "Ошибка в VMM"},
    {1001, "Ошибка чтения VMM файла"},
    {1002, "Ошибка записи VMM файла"},
    {1003, "Ошибка открытия VMM файла"},
    {1010, "Неверный размер VMM файла"},
    {1020, "Недостаточно памяти при работе VMM"},
    {1021, "Указатель=NIL в VMM"},
    {1022, "Буфер=NIL в VMM"},
    {1023, "Внутренняя структура=NIL в VMM"},
    {1024, "NIL в VMM"},
    {1025, "Список путей=NIL в VMM"},
    {1030, "Неверный дескриптор в VMM"},
    {1031, "Неверный тип памяти в VMM"},
    {1032, "Неверный указатель в VMM"},
    {1033, "Испорченный указатель в VMM"},
    {1043, "Испорченный буфер в VMM"},
    {1101, "NIL в модуле WinsMan"},
    {1102, "Неверный дескриптор в WinsMan"},
    {1103, "Указатель окна=NIL в WinsMan"},
    {1104, "Неверный тип окна в WinsMan"},
    {1107, "Неверный дескриптор в WinsMan"},
};

TEST(ErrorText, EveryRowByteForByte) {
  XmsErrorScope xms(0);
  for (const MessageRow& row : kRows) {
    SCOPED_TRACE(row.Code);
    EXPECT_EQ(Bytes(ErrorText(row.Code)), Cp866(row.Utf8));
  }
}

// Compares the two results with each other, so they must stay equal even if a row above is edited.
TEST(ErrorText, SameMessageFor1102And1107) {
  EXPECT_EQ(Bytes(ErrorText(1102)), Bytes(ErrorText(1107)));
}

TEST(ErrorText, QuotesOfCode216BelongToTheText) {
  std::string t = Bytes(ErrorText(216));
  EXPECT_NE(t.find("(\"Exception 13\")"), std::string::npos) << t;
  EXPECT_EQ(t.back(), ')');
}

TEST(ErrorText, CodesWithoutARowGiveTheSignedNumber) {
  struct Case {
    const char* Name;
    int16_t Code;
    const char* Number;
  };
  // -32768 is the edge case: it has no positive counterpart in 16 bits, so its digits can't come
  // from negating it as int16_t.
  const Case cases[] = {
      {"7, a gap in the system codes", 7, "7"},
      {"minus one", -1, "-1"},
      {"most negative", -32768, "-32768"},
      {"largest", 32767, "32767"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only the prefix needs converting, as digits and the minus sign are the same bytes in UTF-8
    // and code page 866. Code -1 gives the prefix followed by "-1".
    EXPECT_EQ(Bytes(ErrorText(c.Code)), Cp866("Ошибка #") + c.Number);
  }
}

TEST(ErrorText, EveryCodeWithoutARowInTheRanges) {
  std::vector<int16_t> withRow;
  for (const MessageRow& row : kRows) withRow.push_back(row.Code);
  for (int code = -100; code <= 1200; code++) {
    // 1050 has a message but no row in kRows, so it must be skipped by hand.
    if (code == 1050 || std::find(withRow.begin(), withRow.end(), code) != withRow.end()) continue;
    // ASSERT ends the sweep at the first wrong code; a broken fallback would otherwise report over
    // a thousand failures.
    ASSERT_EQ(Bytes(ErrorText(int16_t(code))), Cp866("Ошибка #") + std::to_string(code));
  }
}

// A nonzero LastXmsError adds a space and the reason in brackets, with a general reason for codes
// the table lacks. Zero adds nothing here, although XmsErrorText itself calls zero unknown.
TEST(ErrorText, Code1050CarriesTheXmsReason) {
  struct Case {
    const char* Name;
    uint8_t Xms;
    const char* Want;
  };
  const Case cases[] = {
      {"no XMS error: the message alone", 0, "Ошибка XMS в VMM"},
      {"A0h", 0xA0, "Ошибка XMS в VMM (No more free extended memory)"},
      {"first entry", 0x80, "Ошибка XMS в VMM (Function not implemented)"},
      {"last entry", 0xB2, "Ошибка XMS в VMM (Invalid UMB segment number)"},
      {"28-character text", 0x92, "Ошибка XMS в VMM (Size is < /HMAMIN= parameter)"},
      {"83h has no entry", 0x83, "Ошибка XMS в VMM (Unknown XMS error)"},
      {"FFh has no entry", 0xFF, "Ошибка XMS в VMM (Unknown XMS error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    XmsErrorScope xms(c.Xms);
    EXPECT_EQ(Bytes(ErrorText(1050)), Cp866(c.Want));
  }
}

TEST(XmsErrorText, Table) {
  struct Case {
    uint8_t Code;
    const char* Want;
  };
  const Case cases[] = {
      {0x80, "Function not implemented"}, {0x81, "VDISK device detected"},
      {0x82, "A20 Error occured"},        {0x8E, "General driver error"},
      {0x8F, "Fatal driver error"},       {0x90, "HMA does not exist"},
      {0x91, "HMA is already in use"},    {0x92, "Size is < /HMAMIN= parameter"},
      {0x93, "HMA not allocated"},        {0x94, "A20 line still enabled"},
      {0xA0, "No more free extended memory"}, {0xA1, "No more XMS handles"},
      {0xA2, "Invalid handle"},           {0xA3, "Invalid source handle"},
      {0xA4, "Invalid source offset"},    {0xA5, "Invalid destination handle"},
      {0xA6, "Invalid destination offset"}, {0xA7, "Invalid length"},
      {0xA8, "Move resulted in overlap"}, {0xA9, "Parity error"},
      {0xAA, "Block not locked"},         {0xAB, "Block locked"},
      {0xAC, "Block lock count overflow"}, {0xAD, "Lock failure"},
      {0xB0, "Smaller UMB available"},    {0xB1, "No UMBs available"},
      {0xB2, "Invalid UMB segment number"},
  };
  // Must stop the test on a mismatch, since the loop below indexes both arrays by the same
  // position.
  ASSERT_EQ(sizeof XmsErrorTable / sizeof XmsErrorTable[0], std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].Want);
    // In table order, each text zero-filled to its 28 bytes.
    const XmsErrorEntry& e = XmsErrorTable[i];
    EXPECT_EQ(e.Code, cases[i].Code);
    EXPECT_EQ(std::string(e.Text, e.Len), cases[i].Want);
    // For A9h, "Parity error" has 12 characters, so bytes 12 to 27 must be zero. The text of 92h
    // fills all 28, which leaves no terminating zero: a reader has to go by Len.
    for (int j = e.Len; j < 28; j++) EXPECT_EQ(e.Text[j], 0);
    // XmsErrorText takes no argument and reads its code from LastXmsError.
    XmsErrorScope xms(cases[i].Code);
    EXPECT_EQ(Bytes(XmsErrorText()), cases[i].Want);
  }
  // With 28 bytes of text, two remain for Code and Len together, so a wider field or padding fails
  // here.
  EXPECT_EQ(sizeof(XmsErrorEntry), 30u);
}

TEST(XmsErrorText, UnknownCodes) {
  // Takes zero, both ends of the gap between 82h and 8Eh, the codes just after 94h, ADh and B2h,
  // and the largest byte.
  for (uint8_t code : {0x00, 0x01, 0x83, 0x8D, 0x95, 0xAE, 0xB3, 0xFF}) {
    SCOPED_TRACE(int(code));
    XmsErrorScope xms(code);
    EXPECT_EQ(Bytes(XmsErrorText()), "Unknown XMS error");
  }
}

// Tests run in one process share this variable, so this holds only while those that ran earlier
// put it back, as XmsErrorScope does.
TEST(LastXmsError, ZeroAtStart) { EXPECT_EQ(LastXmsError, 0); }

}  // namespace
