#pragma once
// The hub's user settings: one record kept by one mutex-guarded store and saved
// as "settings.json" in the data folder after every change.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "frame/duration.h"
#include "frame/error.h"

namespace hx::remind {

struct Settings {
  std::string Nickname = "主人";
  double WorkMin = 25;
  double BreakMin = 5;
  int64_t LeadDefault = 0;
  int64_t SnoozeDefault = 10;
  bool Sound = true;
  bool PetVisible = true;
  int64_t PetX = 0;
  int64_t PetY = 0;
  std::string AvatarSrc;
  bool AlertCustom = false;
  int64_t AlertX = 0;
  int64_t AlertY = 0;
  std::optional<bool> ToolClip;
  std::optional<bool> ToolPass;
  std::optional<bool> ToolNotes;
  std::optional<bool> ToolVpn;
  std::optional<bool> ToolTunnel;
  std::optional<bool> ToolSalary;
  std::string UIScale = "standard";
  std::string ToolsRoot;
  std::optional<bool> WeatherOn;
  std::string WeatherCity;
  std::string WeatherAt = "17:30";
  int64_t WeatherRain = 40;
  int64_t WeatherDrop = 8;
  int64_t WeatherHot = 35;
  int64_t WeatherWind = 39;
  int64_t WeatherAQI = 115;
  int64_t WeatherPetChance = 30;
  int64_t WeatherPetCooldown = 30;
  double WeatherLat = 0;
  double WeatherLon = 0;
  std::string WeatherLocName;
  std::string WeatherLocSrc;

  bool ClipOn() const { return ToolClip.value_or(true); }
  bool PassOn() const { return ToolPass.value_or(true); }
  bool NotesOn() const { return ToolNotes.value_or(true); }
  bool VpnOn() const { return ToolVpn.value_or(true); }
  bool TunnelOn() const { return ToolTunnel.value_or(true); }
  bool SalaryOn() const { return ToolSalary.value_or(true); }
  bool WeatherOnEnabled() const { return WeatherOn.value_or(true); }
};

// Which keys a settings file holds: the hub's 35, or the standalone reminder
// program's first ten (nickname … avatar_src); the other keys are neither
// read nor written in that form.
enum class SettingsForm { Hub, Remind };

// The file form: the form's keys in field order, two-space indent, no final newline.
std::string encodeSettings(const Settings& s, SettingsForm form = SettingsForm::Hub);
// Decodes a document over `s` (the form's keys replace fields; absent, unknown
// and null leave them). False with *err on a syntax error or a value of the wrong kind.
[[nodiscard]] bool decodeSettingsOver(std::string_view text, Settings& s, std::string* err,
                                      SettingsForm form = SettingsForm::Hub);
// The load and update rules of every field, in field order.
void normalizeSettings(Settings& s);
bool validWeatherTime(std::string_view t);

struct LoadSettingsResult;

class SettingsStore {
 public:
  explicit SettingsStore(std::string dir, SettingsForm form = SettingsForm::Hub) : dir_(std::move(dir)), form_(form) {}
  Settings Get() const;
  // Runs the mutator under the lock, normalises and saves; on a failed save
  // the record is put back as it was and the error text returned ("" = ok).
  Error Update(const std::function<void(Settings&)>& mutate);
  const std::string& dir() const { return dir_; }
  std::string path() const;

 private:
  friend struct LoadSettingsResult LoadSettings(const std::string& dir, SettingsForm form);
  Error saveLocked();
  mutable std::mutex mu_;
  std::string dir_;
  SettingsForm form_;
  Settings v_;
};

struct LoadSettingsResult {
  std::unique_ptr<SettingsStore> store;  // null on failure
  bool found = false;
  std::string error;
};
[[nodiscard]] LoadSettingsResult LoadSettings(const std::string& dir, SettingsForm form = SettingsForm::Hub);

// Loads the settings of the data folder into *store and settles the pomodoro
// lengths: the -work/-break texts, else the settings' minutes (or, without a
// settings file, those of "pom.json"); valid lengths are saved back. "" or the
// start-up failure text.
Error initSettingsAndDurations(const std::string& dir, const std::string& workFlag, const std::string& breakFlag,
                               std::unique_ptr<SettingsStore>* store, hx::Duration* work, hx::Duration* brk,
                               SettingsForm form = SettingsForm::Hub);

// The nickname as the settings window saves it: trimmed, "主人" when blank,
// refused above 20 characters (code points) with the user text in error.
struct NicknameCheck {
  std::string value, error;
};
NicknameCheck checkNickname(std::string_view typed);

// Pomodoro minute values: "" when valid, else the user text.
Error validateMinutes(double m);
// Reads a typed minute value; on failure returns 0 and sets *err.
double parseMinutesInput(std::string_view text, std::string* err);
// The shortest plain decimal that reads back as the same number (no exponent).
std::string plainNumber(double v);
// Go-style float parse of a whole text: sign, digits, fraction, exponent, and the
// words inf/infinity/nan in any case. False on syntax error or overflow.
bool parseFloatText(std::string_view s, double* out);

}  // namespace hx::remind
