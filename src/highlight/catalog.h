// The grammar catalog: which grammar a document uses. User grammar files come first,
// then the embedded grammars; one catalog is current and is replaced whole when the
// user grammar list changes. Each catalog owns the registry that makes its grammars.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "textmate/registry.h"

namespace zuv::highlight {

struct ExternalGrammar {
  std::string Path;
  std::string Language;
  std::vector<std::string> FileTypes;
};

struct Language {
  std::string ID;  // the scope name
  std::string Name;
  friend bool operator==(const Language&, const Language&) = default;
};

struct grammarRef {
  std::string scopeName;
  std::string language;
  std::string languageID;
  bool borrowedName = false;
};

class grammarCatalog {
 public:
  std::shared_ptr<textmate::Registry> registry;
  std::map<std::string, grammarRef> fileTypes;  // user grammars only
  std::map<std::string, grammarRef> languages;  // user grammars only
  std::vector<grammarRef> external;

  std::optional<grammarRef> forFilename(std::string_view base) const;
  std::optional<grammarRef> forLanguage(std::string_view text) const;
  std::optional<grammarRef> forLines(std::string_view path, const std::vector<std::string>& lines) const;

 private:
  std::optional<grammarRef> externalForFilename(std::string_view name) const;
};

// Builds and installs a new catalog; one error per unusable file ("grammar <path>: …").
std::vector<base::Error> SetExternalGrammars(const std::vector<ExternalGrammar>& grammars);
std::vector<Language> Languages();
// "tsx" and "jsx" come back as "typescriptreact" and "javascriptreact".
std::string DetectLanguageID(std::string_view path, const std::vector<std::string>& lines);

std::shared_ptr<const grammarCatalog> currentCatalog();
// The interpreter language of a "#!" first line, or empty.
std::string shebangLanguage(std::string_view line);

}  // namespace zuv::highlight
