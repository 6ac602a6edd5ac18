#pragma once
// A component wrapping one TVersion, so a window can own it like any other child object.
// The readers return what was read last; only SetFile reads the file again.
#include "update/version.h"

#include <QObject>
#include <memory>
#include <string>

class TVersionComp : public QObject {
public:
  explicit TVersionComp(QObject *owner = nullptr);
  ~TVersionComp() override;

  std::string GetFileVersion() const;
  std::string GetFileDescription() const;
  std::string GetCompanyName() const;
  std::string GetInternalName() const;
  std::string GetLegalCopyright() const;
  std::string GetLegalTrademarks() const;
  std::string GetOriginalFilename() const;
  std::string GetProductName() const;
  std::string GetProductVersion() const;
  std::string GetComments() const;
  std::string GetFile() const;
  // Empty: the running program's executable file.
  void SetFile(const std::string &file);

private:
  std::unique_ptr<TVersion> version_;
};
