#include "update/Versioncomp.h"

TVersionComp::TVersionComp(QObject *owner) : QObject(owner), FVersion(new TVersion) {}

TVersionComp::~TVersionComp() = default;

std::string TVersionComp::GetFileVersion() const { return FVersion->FileVersion; }
std::string TVersionComp::GetFileDescription() const { return FVersion->FileDescription; }
std::string TVersionComp::GetCompanyName() const { return FVersion->CompanyName; }
std::string TVersionComp::GetInternalName() const { return FVersion->InternalName; }
std::string TVersionComp::GetLegalCopyright() const { return FVersion->LegalCopyright; }
std::string TVersionComp::GetLegalTrademarks() const { return FVersion->LegalTrademarks; }
std::string TVersionComp::GetOriginalFilename() const { return FVersion->OriginalFilename; }
std::string TVersionComp::GetProductName() const { return FVersion->ProductName; }
std::string TVersionComp::GetProductVersion() const { return FVersion->ProductVersion; }
std::string TVersionComp::GetComments() const { return FVersion->Comments; }
std::string TVersionComp::GetFile() const { return FVersion->File; }

void TVersionComp::SetFile(const std::string &file) { FVersion->SetFileName(file); }
