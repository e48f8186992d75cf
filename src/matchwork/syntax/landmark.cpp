#include "matchwork/syntax/landmark.h"

#include "matchwork/syntax/startpos_util.h"

namespace zuv::matchwork::syntax {

namespace {

bool isUnboundedSetLoop(const RegexNode* n) { return n && isSetLoop(n->T) && n->Set && n->N == kInfinite; }

bool isPassableAnchor(NodeType t) { return isAnchor(t) || t == Empty || t == UpdateBumpalong; }

}  // namespace

std::optional<WhitespaceLoop> whitespaceLoop(const RegexNode* node) {
  node = unwrapSingle(node);
  if (!isUnboundedSetLoop(node)) return std::nullopt;
  static const CharSet kSpace = SpaceClass();
  static const CharSet kECMASpace = ECMASpaceClass();
  static const CharSet kRE2Space = RE2SpaceClass();
  const CharSet* s = node->Set.get();
  if (!s->equals(&kSpace, false) && !s->equals(&kECMASpace, false) && !s->equals(&kRE2Space, false))
    return std::nullopt;
  return WhitespaceLoop{s, node->M};
}

std::optional<RequiredLandmarkAlternative> extractRequiredLandmarkAlternative(const RegexNode* node) {
  node = unwrapSingle(node);
  if (!node) return std::nullopt;
  std::vector<const RegexNode*> items;
  if (node->T == Concatenate) {
    items.assign(node->Children.begin(), node->Children.end());
  } else {
    items.push_back(node);
  }
  RequiredLandmarkAlternative alt;
  std::size_t i = 0;
  if (i < items.size()) {
    if (auto ws = whitespaceLoop(items[i])) {
      alt.LeadingWhitespaceSet = std::make_shared<CharSet>(*ws->Set);
      alt.RequireWhitespaceBefore = ws->Min > 0;
      i++;
    }
  }
  if (i >= items.size()) return std::nullopt;
  const RegexNode* core = unwrapSingle(items[i++]);
  switch (core->T) {
    case One:
      alt.Literal = {core->Ch};
      alt.MinRepeat = alt.MaxRepeat = 1;
      break;
    case Multi:
      if (core->Str.empty()) return std::nullopt;
      alt.Literal = core->Str;
      alt.MinRepeat = alt.MaxRepeat = 1;
      break;
    case NodeType::Set:
    case Setloop:
    case Setlazy:
    case SetloopAtomic: {
      if (core->T == NodeType::Set) {
        alt.MinRepeat = alt.MaxRepeat = 1;
      } else {
        if (core->M <= 0 || core->N == kInfinite) return std::nullopt;
        alt.MinRepeat = core->M;
        alt.MaxRepeat = core->N;
      }
      if (!core->Set || core->Set->negate) return std::nullopt;
      auto chars = core->Set->GetSetChars(8);
      if (!chars || chars->empty()) return std::nullopt;
      alt.Set = std::make_shared<CharSet>(*core->Set);
      break;
    }
    default:
      return std::nullopt;
  }
  if (i < items.size()) {
    if (auto ws = whitespaceLoop(items[i])) {
      alt.TrailingWhitespaceSet = std::make_shared<CharSet>(*ws->Set);
      alt.RequireWhitespaceAfter = ws->Min > 0;
      i++;
    }
  }
  if (i < items.size()) return std::nullopt;
  return alt;
}

std::optional<RequiredLandmark> extractRequiredLandmark(const RegexNode* node) {
  node = unwrapSingle(node);
  if (!node) return std::nullopt;
  RequiredLandmark lm;
  if (node->T == Alternate) {
    if (node->Children.empty()) return std::nullopt;
    for (const RegexNode* c : node->Children) {
      auto alt = extractRequiredLandmarkAlternative(c);
      if (!alt) return std::nullopt;
      lm.Alternatives.push_back(std::move(*alt));
    }
    return lm;
  }
  auto alt = extractRequiredLandmarkAlternative(node);
  if (!alt) return std::nullopt;
  lm.Alternatives.push_back(std::move(*alt));
  return lm;
}

std::unique_ptr<RequiredLandmarkChain> findRequiredLandmarkChain(const RegexNode* node) {
  if (!node || isRightToLeft(node)) return nullptr;
  node = unwrapSingle(node);
  if (node->T != Concatenate || node->Children.size() < 4) return nullptr;
  const RegexNode* loop = unwrapSingle(node->Children[0]);
  if (!isUnboundedSetLoop(loop)) return nullptr;
  auto chain = std::make_unique<RequiredLandmarkChain>();
  for (std::size_t i = 1; i < node->Children.size(); i++) {
    if (auto lm = extractRequiredLandmark(node->Children[i])) {
      chain->Landmarks.push_back(std::move(*lm));
      continue;
    }
    if (!chain->Landmarks.empty()) continue;
    const RegexNode* c = unwrapSingle(node->Children[i]);
    if (c && !isPassableAnchor(c->T)) return nullptr;
  }
  if (chain->Landmarks.size() < 2) return nullptr;
  chain->LeadingLoopSet = std::make_shared<CharSet>(*loop->Set);
  return chain;
}

}  // namespace zuv::matchwork::syntax
