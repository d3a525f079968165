#include "platform/ambient_session.h"

namespace tallo {

namespace {
thread_local AmbientSessionProvider* t_provider = nullptr;
}  // namespace

AmbientSessionProvider* SetAmbientSessionProvider(AmbientSessionProvider* provider) {
  AmbientSessionProvider* previous = t_provider;
  t_provider = provider;
  return previous;
}

AmbientSessionProvider* CurrentAmbientSessionProvider() { return t_provider; }

}  // namespace tallo
