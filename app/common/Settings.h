// Every option of the program, with its default, its stored sense and its store.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/NumberFormats.h"

namespace tarvex::common {

// A most-recent-first list with a capacity (the recent files and recent sessions).
class RecentList {
 public:
  void SetCapacity(int capacity);
  int Capacity() const { return capacity_; }
  // Puts path on top; an equal entry moves there instead of being repeated.
  void AddTop(const std::string& path);
  void Remove(const std::string& path);
  const std::vector<std::string>& Items() const { return items_; }
  void Clear() { items_.clear(); }

 private:
  int capacity_ = 4;
  std::vector<std::string> items_;
};

// True when the upper-cased path names a session file (contains ".TXS").
bool IsSessionPath(const std::string& path);

class Settings {
 public:
  Settings();

  // Options in the sense of the Configure dialog's captions (inverted keys are
  // turned round when read and written).
  bool displaySource, objCode, noiseBytes, disassembleData, upperCase, analyzeMode, zeroSuppress, dwordPtr,
      dumpbinMode, highlightJump, highlightJumpTargets, embedSymbols, jumpTarget, hideOffsets, enableZeroReg,
      openHexTable, openCalculator, openScratchPad, openOptHdrDisassembly, openOptHdrDetail, openFileDump, openText,
      expandOptHdr, expandSecHdr, expandExport, expandResource, expandDebug, expandCOM, sessionPrompt, showCOM,
      classView, useDia, dbgHelpDebug, autoSort, suppressSymbols, inclTableItems, inclStrings, inclStaticCtor,
      displayRVAs, displaySYMs, displayARGs, displayVARs, hexMode, mouseOverActivation,
      symbolServerDownloads;  // srv* elements with an http(s) URL may fetch missing databases

  int sorted, mainLeft, mainTop, mainWidth, mainHeight, mainTreeViewWidth, localVarsTypeWidth, localVarsCharWidth,
      ilLocalVarsTypeWidth, sortVariables, debugSource, defaultTextSize, printerSize, displayCount, maxHistoryList,
      scanNearMax, hexOrText, ansiOrUnicode, helpFileIndex, debugSymbolsOption, hexStyle, matchSymbolsOption, dumpMax,
      memoryAlignment, commentsStart, jumpTargetDelay;
  uint32_t jumpColor, callColor, returnColor, codeColor, testColor, registerColor, jumpHiliteColor,
      jumpTargetHiliteColor;
  int jumpStyle, callStyle, otherStyle;

  std::string printerFont, calculator, debugSymbolsPath;
  std::string scratchPad;  // the scratch pad's text ("ScratchPad")
  std::vector<std::string> helpFiles;
  RecentList recentFiles, recentSessions;

  NumberFormats formats;

  // The "Defaults" button (also the first step of loading).
  void RestoreDefaults();
  void ApplyHexStyle(int style) {
    hexStyle = style;
    formats.ApplyHexStyle(style);
  }

  // Reads a store's key/value map: defaults first, then every key, recent lists, formats.
  void LoadFromValues(const std::map<std::string, std::string>& values);
  // Every key as the store keeps it.
  std::map<std::string, std::string> ToValues() const;

  // LoadSettings: reads the store file; a missing or unreadable file leaves the defaults.
  void LoadSettings(const std::string& path);
  // SaveSettings: writes the store file through a temporary file and a rename.
  // Returns an empty string, or the message to show.
  std::string SaveSettings(const std::string& path) const;

  // $XDG_CONFIG_HOME/tarvexpro/TarvexPro.xml, else ~/.config/tarvexpro/TarvexPro.xml.
  static std::string DefaultStorePath();
  // Directory of the running program (default help file lives there).
  static std::string ProgramDirectory();
};

// The store's file format: one section "TarvexPro" of text values.
std::string SettingsToXml(const std::map<std::string, std::string>& values);
// Reads what it can of a store; anything malformed is skipped.
std::map<std::string, std::string> SettingsFromXml(const std::string& xml);

}  // namespace tarvex::common
