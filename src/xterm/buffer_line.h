// One screen row: three packed words per cell and two sparse dictionaries for the rare
// cells with text of several code points or extended attributes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xterm/attributes.h"

namespace zuv::xterm {

// Most code points one cell keeps: further joining code points are dropped.
inline constexpr int kMaxCellCodePoints = 32;

class BufferLine {
 public:
  BufferLine(int cols, const CellData* fill, bool isWrapped);

  int Len = 0;
  bool IsWrapped = false;

  int GetWidth(int i) const { return static_cast<int>(word(i, 0) >> content::WIDTH_SHIFT); }
  uint32_t HasWidth(int i) const { return word(i, 0) & content::WIDTH_MASK; }
  uint32_t HasContent(int i) const { return word(i, 0) & content::HAS_CONTENT_MASK; }
  uint32_t IsCombined(int i) const { return word(i, 0) & content::IS_COMBINED_MASK; }
  uint32_t IsProtected(int i) const { return word(i, 2) & bgflags::PROTECTED; }
  uint32_t GetContent(int i) const { return word(i, 0); }
  uint32_t GetFg(int i) const { return word(i, 1); }
  uint32_t GetBg(int i) const { return word(i, 2); }
  ExtendedPtr GetExtended(int i) const;
  uint32_t GetCodePoint(int i) const;
  std::string GetString(int i) const;
  int GetTrimmedLength() const;

  void SetCell(int i, const CellData& cell);
  void SetCellFromCodepoint(int i, uint32_t cp, int width, const AttributeData& attrs);
  CellData& LoadCell(int i, CellData& cell) const;
  void AddCodepointToCell(int i, uint32_t cp, int width);

  void InsertCells(int pos, int n, const CellData& fill);
  void DeleteCells(int pos, int n, const CellData& fill);
  void ReplaceCells(int start, int end, const CellData& fill, bool respectProtect);
  void Fill(const CellData& fill, bool respectProtect);
  bool Resize(int cols, const CellData& fill);

  void CopyFrom(const BufferLine& src);
  std::unique_ptr<BufferLine> Clone() const;
  void CopyCellsFrom(const BufferLine& src, int srcCol, int destCol, int length,
                     bool applyInReverse);
  std::string TranslateToString(bool trimRight = false, int startCol = 0, int endCol = -1) const;

  // Raw words for fast writers: cell i at 3i (content), 3i+1 (fg), 3i+2 (bg). Writers
  // keep the dictionaries in step with the flags themselves.
  uint32_t* Data() { return data_.data(); }
  const uint32_t* Data() const { return data_.data(); }
  size_t StorageWords() const { return data_.capacity(); }
  const std::unordered_map<int, std::string>& Combined() const { return combined_; }
  const std::unordered_map<int, ExtendedPtr>& ExtendedAttrsMap() const { return extendedAttrs_; }
  void EraseSparse(int i) {
    if (!combined_.empty()) combined_.erase(i);
    if (!extendedAttrs_.empty()) extendedAttrs_.erase(i);
  }

 private:
  uint32_t word(int i, int k) const { return data_[static_cast<size_t>(i) * 3 + static_cast<size_t>(k)]; }
  uint32_t& word(int i, int k) { return data_[static_cast<size_t>(i) * 3 + static_cast<size_t>(k)]; }
  void blank(int i, const AttributeData& attrs) { SetCellFromCodepoint(i, 0, 1, attrs); }
  void copySparseMapsFrom(const BufferLine& src);

  std::vector<uint32_t> data_;
  std::unordered_map<int, std::string> combined_;
  std::unordered_map<int, ExtendedPtr> extendedAttrs_;
};

std::unique_ptr<BufferLine> NewBufferLine(int cols, const CellData* fill = nullptr,
                                          bool isWrapped = false);

}  // namespace zuv::xterm
