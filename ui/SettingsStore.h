#pragma once
// Per-user settings of the window front end: named text values kept in an INI
// file under the user's config folder, plus the conversions the activation
// handlers use when they copy stored values back into controls.

#include <QString>

#include <memory>
#include <stdexcept>

class QSettings;

namespace leafcutter::ui {

// The key all values live under. Backslashes separate its levels.
inline constexpr const char* kSettingsKey = "Software\\Quillon\\data\\lcx";

// A stored text that does not convert to the wanted type. The activation
// handlers show its message and stop applying the values that follow.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const QString& message);
  QString Message() const;
};

// Reads and writes text values. Owns its QSettings object. A value that is
// missing reads as an empty text; a value that is not text (a list or a typed
// @Variant/@ByteArray entry written by hand) raises EConvertError. A file that
// cannot be written makes writing do nothing.
class TSettingsStore {
 public:
  // The user's store: ~/.config/Quillon/leafcutter.ini (XDG_CONFIG_HOME honoured).
  TSettingsStore();
  // A store in the given INI file; tests use a file in a temporary folder.
  explicit TSettingsStore(const QString& iniPath);
  ~TSettingsStore();
  TSettingsStore(const TSettingsStore&) = delete;
  TSettingsStore& operator=(const TSettingsStore&) = delete;

  // Writes `text` as the value `name` under `key` and flushes the file at once.
  void WriteReg(const QString& key, const QString& name, const QString& text);
  // Reads the value `name` under `key`; empty when missing.
  QString ReadReg(const QString& key, const QString& name) const;

  // Whether the value `name` under `key` was ever written (also as an empty
  // text): first-start defaults give way to any stored value.
  bool ValueExists(const QString& key, const QString& name) const;

  // Shorthands for values under kSettingsKey.
  void Write(const QString& name, const QString& text) { WriteReg(kSettingsKey, name, text); }
  QString Read(const QString& name) const { return ReadReg(kSettingsKey, name); }
  bool Exists(const QString& name) const { return ValueExists(kSettingsKey, name); }

  // Path of the INI file in use.
  QString FileName() const;

 private:
  std::unique_ptr<QSettings> m_settings;
};

// "-1" for true, "0" for false.
QString BoolToReg(bool value);
// "0" is false, any other integer true, "True"/"False" in any letter case;
// anything else raises EConvertError.
bool RegToBool(const QString& text);
// Decimal integer (optional blanks before, optional sign); raises EConvertError
// for anything else or for a value outside 32-bit range.
int RegToInt(const QString& text);
// Decimal number with the user's decimal separator (the '.' form is accepted
// too); raises EConvertError otherwise. Group separators are refused so that
// "0.005" is never read as 5 under a comma locale.
double RegToFloat(const QString& text);

// The user's decimal separator (from the default QLocale).
QString DecimalSeparator();
// "0" + separator + "005": the initial tolerance text.
QString DefaultToleranceText();
// Shortest decimal text of `value` with the user's separator (0.005, 0.01, 0.1, 1).
QString FloatToText(double value);

}  // namespace leafcutter::ui
