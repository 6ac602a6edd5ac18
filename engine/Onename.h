#pragma once
// Finds a free file name: Name itself, or Name with "-1", "-2"... before its extension.
#include <QString>

#include "platform/Event.h"
#include "platform/LockedFile.h"

class TOneName : public TObject {
public:
  TOneName() = default;
  ~TOneName() override { Release(); }
  TOneName(const TOneName &) = delete;
  TOneName &operator=(const TOneName &) = delete;

  QString Name;
  // The first candidate where nothing stands and that no living run has reserved.
  QString UniqueName() const;
  // The same, reserved for this object until Release (or its end): runs at the same time,
  // whose encoders make their files unseen until complete, then never pick the same name.
  // Without a reservation to be had (no temporary folder) it is UniqueName's answer.
  QString Reserve();
  void Release();

private:
  QString Candidate(long N) const;

  LockedFile reservation_;
};
