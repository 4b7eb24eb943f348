/*
 * Keeps named text values in an INI file and converts them to and from booleans, integers and
 * decimals. Reads and writes open the group made from the key, do one operation, close the group
 * again, and sync so that several stores on one file see each other's values. The converters are
 * free functions that never touch the store; text they cannot convert raises EConvertError.
 */
#include "ui/SettingsStore.h"

#include <QLocale>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <limits>

namespace leafcutter::ui {

namespace {

// QSettings uses '/' between levels and would read '\' as a level break in a
// value name; turning the key into a group path keeps the value names as they are.
QString GroupOf(const QString& key) {
  // A key such as A\B becomes A/B, which beginGroup opens as level B inside A.
  QString group = key;
  group.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return group;
}

}  // namespace

EConvertError::EConvertError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString EConvertError::Message() const { return QString::fromStdString(what()); }

TSettingsStore::TSettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("Quillon"), QStringLiteral("leafcutter"))) {}

TSettingsStore::TSettingsStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

TSettingsStore::~TSettingsStore() = default;

void TSettingsStore::WriteReg(const QString& key, const QString& name, const QString& text) {
  m_settings->beginGroup(GroupOf(key));
  m_settings->setValue(name, text);
  m_settings->endGroup();
  m_settings->sync();  // every write lands on disk at once, as a registry write would
}

QString TSettingsStore::ReadReg(const QString& key, const QString& name) const {
  m_settings->sync();  // pick up writes made through another store on the same file
  m_settings->beginGroup(GroupOf(key));
  const QVariant value = m_settings->value(name);
  // The group is closed before any return or throw; left open, it would be put in front of the key
  // of the next call.
  m_settings->endGroup();
  if (!value.isValid()) return {};
  if (value.typeId() == QMetaType::QString) return value.toString();
  throw EConvertError(QStringLiteral("Invalid data type for '%1'").arg(name));
}

bool TSettingsStore::ValueExists(const QString& key, const QString& name) const {
  m_settings->sync();
  m_settings->beginGroup(GroupOf(key));
  const bool exists = m_settings->contains(name);
  m_settings->endGroup();
  return exists;
}

QString TSettingsStore::FileName() const { return m_settings->fileName(); }

QString BoolToReg(bool value) { return value ? QStringLiteral("-1") : QStringLiteral("0"); }

namespace {

// Returns false without touching out when the text is no integer. Blanks are skipped only in
// front, so "7 " fails, as do an empty text and a lone sign.
bool TryInt(const QString& text, int& out) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  if (i >= text.size()) return false;
  long long value = 0;
  for (; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    value = value * 10 + (c.unicode() - '0');
    // The limit is one above the largest int so that the digits of -2147483648 get through before
    // the sign is applied; 2147483648 without a sign is refused by the range test after the loop.
    // Stopping here also keeps a long row of digits from overflowing value.
    if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

bool RegToBool(const QString& text) {
  int number = 0;
  // Numbers are tried before words, so "-1" and "2" give true and "0" gives false.
  if (TryInt(text, number)) return number != 0;
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

int RegToInt(const QString& text) {
  int number = 0;
  if (TryInt(text, number)) return number;
  throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

double RegToFloat(const QString& text) {
  // The user's format is tried first, then the C format. Where the comma is the decimal sign and
  // the dot groups digits, "0,005" passes the first try; "0.005" is refused there as grouped and
  // read as 0.005 by the second.
  QLocale user;
  user.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  double value = user.toDouble(text.trimmed(), &ok);
  if (!ok) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    value = c.toDouble(text.trimmed(), &ok);
  }
  // Infinity and NaN are refused even when the parse itself reports success.
  if (!ok || !std::isfinite(value))
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  return value;
}

QString DecimalSeparator() { return QLocale().decimalPoint(); }

QString DefaultToleranceText() { return QStringLiteral("0") + DecimalSeparator() + QStringLiteral("005"); }

QString FloatToText(double value) {
  QLocale user;
  // RegToFloat refuses group separators, so leaving them out keeps this text readable by it.
  user.setNumberOptions(QLocale::OmitGroupSeparator);
  return user.toString(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace leafcutter::ui
