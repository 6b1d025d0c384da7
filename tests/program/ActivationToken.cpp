// test-activation-token APP_ID: asks the Wayland compositor for an
// activation token, as a launcher does before it starts a program, and
// prints it. Exits 2 when the compositor offers no xdg_activation_v1, 1
// when there is no compositor or it gives no token. It names no input
// serial, which wlroots accepts as it does the tokens sway hands to what it
// starts itself (sway 1.7 does not yet pass those on to the program).
#include "xdg-activation-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct State {
  xdg_activation_v1* activation = nullptr;
  std::string token;
  bool done = false;
};

void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    state->activation =
        static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
  }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{Global, GlobalRemove};

void Done(void* data, xdg_activation_token_v1*, const char* token) {
  auto* state = static_cast<State*>(data);
  state->token = token;
  state->done = true;
}
const xdg_activation_token_v1_listener kToken{Done};

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "test-activation-token: no Wayland compositor\n");
    return 1;
  }
  State state;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &state);
  wl_display_roundtrip(display);
  if (state.activation == nullptr) {
    std::fprintf(stderr, "test-activation-token: the compositor has no xdg_activation_v1\n");
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 2;
  }
  xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(state.activation);
  xdg_activation_token_v1_add_listener(token, &kToken, &state);
  if (argc > 1) xdg_activation_token_v1_set_app_id(token, argv[1]);
  xdg_activation_token_v1_commit(token);
  while (!state.done && wl_display_dispatch(display) >= 0) {
  }
  xdg_activation_token_v1_destroy(token);
  xdg_activation_v1_destroy(state.activation);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (state.token.empty()) {
    std::fprintf(stderr, "test-activation-token: the compositor gave no token\n");
    return 1;
  }
  std::printf("%s\n", state.token.c_str());
  return 0;
}
