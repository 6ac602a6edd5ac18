/*
 * Exposes the values of one owned TVersion as a QObject child. The getters return copies of its
 * stored fields without touching the file, and SetFile refreshes them all together.
 */
#include "update/Versioncomp.h"

// The TVersion constructor already reads the running program, so the getters have values or marker
// texts before any SetFile.
TVersionComp::TVersionComp(QObject *owner) : QObject(owner), version_(new TVersion) {}

TVersionComp::~TVersionComp() = default;

std::string TVersionComp::GetFileVersion() const { return version_->FileVersion; }
std::string TVersionComp::GetFileDescription() const { return version_->FileDescription; }
std::string TVersionComp::GetCompanyName() const { return version_->CompanyName; }
std::string TVersionComp::GetInternalName() const { return version_->InternalName; }
std::string TVersionComp::GetLegalCopyright() const { return version_->LegalCopyright; }
std::string TVersionComp::GetLegalTrademarks() const { return version_->LegalTrademarks; }
std::string TVersionComp::GetOriginalFilename() const { return version_->OriginalFilename; }
std::string TVersionComp::GetProductName() const { return version_->ProductName; }
std::string TVersionComp::GetProductVersion() const { return version_->ProductVersion; }
std::string TVersionComp::GetComments() const { return version_->Comments; }
// Empty while the running program is meant; the path found for it is not stored.
std::string TVersionComp::GetFile() const { return version_->File; }

void TVersionComp::SetFile(const std::string &file) { version_->SetFileName(file); }
