// Optional operations of the views an editor tab can show, found with dynamic_cast.
#pragma once

#include <cstdint>
#include <string>

namespace zuv::ui {

// Releases what the view holds; called once when its tab goes.
class ContentCloser {
 public:
  virtual ~ContentCloser() = default;
  virtual void Close() = 0;
};

// Reads its file again.
class ContentRefresher {
 public:
  virtual ~ContentRefresher() = default;
  virtual void Refresh() = 0;
};

// A plugin's view: the key its plugin knows it by.
class PluginTabKeyProvider {
 public:
  virtual ~PluginTabKeyProvider() = default;
  virtual std::string PluginTabKey() = 0;
};

// A view that follows its file when the file is renamed or moved.
class FilePathSetter {
 public:
  virtual ~FilePathSetter() = default;
  virtual void SetFilePath(const std::string& path) = 0;
};

// A view drawing file icons in the tab strip's icon variant.
class FileIconModeSetter {
 public:
  virtual ~FileIconModeSetter() = default;
  virtual void SetFileIconMode(const std::string& variant) = 0;
};

// A view with a text selection of its own (plugin panels shown as tabs).
class TextSelectionContent {
 public:
  virtual ~TextSelectionContent() = default;
  // Copies the selection; false when nothing was copied.
  virtual bool CopyTextSelection() = 0;
  virtual void SelectAllText() = 0;
};

// Layout, wrap and context of diff views; a user's choice (Set…) outlasts the
// defaults (ApplyDefault…), which apply only while no choice was made.
enum class DiffMode : uint8_t { Split = 0, Unified = 1 };
enum class DiffWrapMode : uint8_t { Off = 0, On = 1 };
enum class DiffContextMode : uint8_t { Compact = 0, Full = 1 };

class DiffModeSurface {
 public:
  virtual ~DiffModeSurface() = default;
  virtual void ApplyDefaultMode(DiffMode m) = 0;
  virtual void ApplyDefaultWrapMode(DiffWrapMode m) = 0;
  virtual DiffMode Mode() = 0;
  virtual void SetDiffCollapsedEmphasis(bool on) = 0;
  virtual void SetDiffHighContrast(bool on) = 0;
  virtual void SetMode(DiffMode m) = 0;
  virtual void SetWrapMode(DiffWrapMode m) = 0;
  virtual DiffWrapMode WrapMode() = 0;
};

class DiffContextSurface {
 public:
  virtual ~DiffContextSurface() = default;
  virtual void ApplyDefaultContextMode(DiffContextMode m) = 0;
  virtual DiffContextMode ContextMode() = 0;
  virtual void SetContextMode(DiffContextMode m) = 0;
};

}  // namespace zuv::ui
