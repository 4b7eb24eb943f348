/*
 * Checks how settings are turned into text and back, and how the store keeps that text in an INI
 * file. The conversion tests cover booleans, integers and floating point numbers, including the
 * texts that must raise EConvertError. The store tests use temporary folders and often open a
 * second store or a raw QSettings on the same file, so that values are seen to pass through the
 * file.
 */
#include "ui/SettingsStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

namespace leafcutter::ui {
namespace {

TEST(UiSettingsConversions, BooleansReadAsTheStoreWritesThem) {
  EXPECT_EQ(BoolToReg(true), "-1");
  EXPECT_EQ(BoolToReg(false), "0");
  // Any non-zero integer is true, signs and a leading space are accepted, and the words true and
  // false match in any case.
  const std::pair<const char*, bool> accepted[] = {
      {"-1", true},  {"0", false},   {"1", true},    {"42", true},     {"+3", true},    {" -1", true},
      {"00", false}, {"True", true}, {"tRUE", true}, {"FALSE", false}, {"false", false}};
  for (const auto& [text, expected] : accepted) EXPECT_EQ(RegToBool(text), expected) << text;
  // A trailing space is refused although a leading one is not, and 99999999999 fails because it
  // exceeds 32 bits.
  for (const char* bad : {"", "yes", "1.0", "-", "1 ", "99999999999", "Truee"})
    EXPECT_THROW(RegToBool(bad), EConvertError) << bad;
}

TEST(UiSettingsConversions, IntegersAndNumbers) {
  EXPECT_EQ(RegToInt("0"), 0);
  EXPECT_EQ(RegToInt("-2147483648"), -2147483648LL);
  EXPECT_EQ(RegToInt("2147483647"), 2147483647);
  for (const char* bad : {"", "x", "2147483648", "1e3", "12px"})
    EXPECT_THROW(RegToInt(bad), EConvertError) << bad;
  try {
    RegToInt("x");
    // Reached when RegToInt does not throw; without it a missing exception would pass unnoticed.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
  }

  EXPECT_DOUBLE_EQ(RegToFloat("0.005"), 0.005);
  EXPECT_THROW(RegToFloat("abc"), EConvertError);
  EXPECT_THROW(RegToFloat(""), EConvertError);
  EXPECT_THROW(RegToFloat("inf"), EConvertError);

  // The default locale is shared by the whole process, so it is saved here and put back before the
  // last checks, which expect a decimal point.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(DefaultToleranceText(), "0,005");
  EXPECT_DOUBLE_EQ(RegToFloat("0,25"), 0.25);
  EXPECT_DOUBLE_EQ(RegToFloat("0.005"), 0.005);  // never read as 5 through grouping
  EXPECT_EQ(FloatToText(0.1), "0,1");
  QLocale::setDefault(saved);
  EXPECT_EQ(FloatToText(0.005), "0.005");
  EXPECT_EQ(FloatToText(0.01), "0.01");
  EXPECT_EQ(FloatToText(1.0), "1");
}

TEST(UiSettingsStore, TextValuesSurviveANewStoreOnTheSameFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("s.ini");
  {
    TSettingsStore store(path);
    store.Write("PartPagesValue", "2,5, 9-10");
    store.Write("SaveLocation", "/home/user/out dir");
    store.Write("Suffix", "");
    // The same value name under another key must not overwrite the empty Suffix written just
    // before.
    store.WriteReg("Software\\Other", "Suffix", "elsewhere");
  }
  TSettingsStore store(path);
  EXPECT_EQ(store.Read("PartPagesValue"), "2,5, 9-10");
  EXPECT_EQ(store.Read("SaveLocation"), "/home/user/out dir");
  EXPECT_EQ(store.Read("Suffix"), "");
  EXPECT_EQ(store.Read("Missing"), "");
  EXPECT_EQ(store.ReadReg("Software\\Other", "Suffix"), "elsewhere");

  // The key's levels become groups; the value names stay as written.
  QSettings raw(path, QSettings::IniFormat);
  EXPECT_EQ(raw.value("Software/Quillon/data/lcx/PartPagesValue").toString(), "2,5, 9-10");
}

TEST(UiSettingsStore, WritesReachOtherStoresAtOnce) {
  QTemporaryDir dir;
  TSettingsStore writer(dir.filePath("s.ini"));
  TSettingsStore reader(dir.filePath("s.ini"));
  // Reading before the write makes sure the reader is already in use, so the next read must pick
  // up a change made after it was opened.
  EXPECT_EQ(reader.Read("Suffix"), "");
  writer.Write("Suffix", "-Clean");
  EXPECT_EQ(reader.Read("Suffix"), "-Clean");
}

TEST(UiSettingsStore, ValueOfAnotherTypeIsAReadError) {
  QTemporaryDir dir;
  const QString path = dir.filePath("s.ini");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // QSettings reads an unquoted 2,5 as a list of strings and @ByteArray(x) as a byte array. Read
  // must throw for both.
  file.write(
      "[Software]\nQuillon\\data\\lcx\\PartPagesValue=2,5\nQuillon\\data\\lcx\\Suffix=@ByteArray(x)\n");
  file.close();
  TSettingsStore store(path);
  EXPECT_THROW(store.Read("PartPagesValue"), EConvertError);
  EXPECT_THROW(store.Read("Suffix"), EConvertError);
}

TEST(UiSettingsStore, UserStoreLivesUnderTheConfigFolder) {
  QTemporaryDir dir;
  // Must come before the store is constructed, since setPath does not affect existing QSettings
  // objects.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  TSettingsStore store;
  EXPECT_EQ(store.FileName(), dir.filePath("Quillon/leafcutter.ini"));
  store.Write("Suffix", "-x");
  EXPECT_TRUE(QFile::exists(dir.filePath("Quillon/leafcutter.ini")));
}

}  // namespace
}  // namespace leafcutter::ui
