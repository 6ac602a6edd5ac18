/*
 * Keeps "was not set" apart from "was set to empty text", so the destructor knows whether to
 * restore or remove.
 */
#include "ScopedEnv.h"

#include <cstdlib>

ScopedEnv::ScopedEnv(const std::string &name, const std::string &value) : name_(name) {
  if (const char *old = std::getenv(name.c_str()))
    old_ = old;
  ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}
