/*
 * Lists the tags as text lines in the order of the entries, the cover last when one is set.
 */
#include "sources/TagSet.h"

#include "sources/Base.h"

QStringList TTagSet::Lines() const {
  QStringList lines;
  for (const TTag &tag : Entries)
    lines.append(tag.Name + u'=' + TBase::QuoteParam(tag.Value));
  if (!Cover.isEmpty())
    lines.append(QStringLiteral("Cover=") + TBase::QuoteParam(Cover));
  return lines;
}
