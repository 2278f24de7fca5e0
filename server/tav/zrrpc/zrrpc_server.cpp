#include "server/tav/zrrpc/zrrpc_server.h"

#include "server/tav/zrrpc/arm_instrumentation.h"
#include "server/tav/zrrpc/client_locale.h"
#include "server/tav/zrrpc/command_line.h"
#include "server/tav/zrrpc/crash_handler.h"
#include "server/tav/zrrpc/dispatcher.h"
#include "server/tav/zrrpc/exception_encoder.h"
#include "server/tav/zrrpc/procedure_table.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/resource_encoder.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/sso_password_file.h"

#include <netinet/in.h>
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/pellutil/tav_exception.h"
#include "lib/tavrpcsvc/svc.h"
#include "lib/tavrpcsvc/svc_generic.h"
#include "lib/tavrpcsvc/svc_run.h"

namespace {

std::atomic<int> g_ipv6_socket{-1};
std::atomic<int> g_ipv4_socket{-1};

// The signals that the signal thread waits for; blocked in every thread, so none is delivered elsewhere.
sigset_t g_handled_signals;

void* signal_thread(void*) {
  for (;;) {
    int signum = 0;
    if (sigwait(&g_handled_signals, &signum) == 0) {
      tavrpc_interrupt(signum);
    }
  }
  return nullptr;
}

// The orderly stop takes locks and reports, which a signal handler must not do, so the signals are taken by
// a thread of their own. Must run before any other thread exists, so that every later thread inherits the
// blocked set.
void install_signal_handling(bool all_signals) {
  sigemptyset(&g_handled_signals);
  sigaddset(&g_handled_signals, SIGINT);
  if (all_signals) {
    sigaddset(&g_handled_signals, SIGTERM);
    sigaddset(&g_handled_signals, SIGABRT);
  }
  pthread_sigmask(SIG_BLOCK, &g_handled_signals, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, signal_thread, nullptr) == 0) {
    pthread_detach(thread);
  }
}

void close_listener(std::atomic<int>& socket, const char* closing, const char* closed) {
  int fd = socket.exchange(-1);
  if (fd == -1) {
    return;
  }
  ZrRpc::server_trace(0, "%s", closing);
  ::close(fd);
  ZrRpc::server_trace(0, "%s", closed);
}

}  // namespace

namespace ZrRpc {

int multithreaded_mode() { return 1; }

void read_upfront_validation_setting() {
  const char* value = getenv("DUVIRAD_UPFRONT_REC_REF_VALIDATE");
  if (value == nullptr) {
    return;
  }
  server_trace(0, "DUVIRAD_UPFRONT_REC_REF_VALIDATE env is set to (%s)", value);
  int32_t number = 0;
  bool enabled = false;
  try {
    enabled = parse_long(value, number) && number == 1;
  } catch (const Kesh::TAVException&) {
    enabled = false;
  }
  server_settings().upfront_record_ref_validation = enabled;
  server_trace(0, "do_upfrount_record_ref_validation = %s", enabled ? "T" : "F");
}

bool setup_process() {
  apply_crash_handler_bits(win_crash_handler_bits());
  process_lock();
  // Settings for the object model; putenv keeps the texts themselves, so they live as long as the process.
  static char no_bold[] = "SORVIK_NO_BOLD=1";
  static char web_gui[] = "SORVIK_WEB_GUI=1";
  putenv(no_bold);
  putenv(web_gui);
  read_sso_password_file();
  return true;
}

// Binds a listening socket of the family to the port (0 = any) and reports the port it got; -1 on failure.
int bind_listener(int family, int& port) {
  sockaddr_storage address;
  memset(&address, 0, sizeof address);
  socklen_t length = 0;
  if (family == AF_INET6) {
    sockaddr_in6& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(port));
    in6.sin6_addr = in6addr_any;
    length = sizeof in6;
  } else {
    sockaddr_in& in4 = reinterpret_cast<sockaddr_in&>(address);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(static_cast<uint16_t>(port));
    in4.sin_addr.s_addr = htonl(INADDR_ANY);
    length = sizeof in4;
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  int on = 1;
  // IPv6 sockets here would also take IPv4 connections and so hold the port against the IPv4 listener,
  // which must get the same port.
  if (family == AF_INET6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
    ::close(fd);
    return -1;
  }
  // A server restarted on a fixed port must not be refused while connections of its predecessor wait out
  // their closing state.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
  return fd;
}

// Binds the IPv6 and then the IPv4 socket to one port. With any port asked for, the port the IPv6 socket
// got may already be taken for IPv4 (an outgoing connection's local port, say); the launcher is told one
// port for both families, so a fresh pair is tried a few times before settling for one family.
void bind_listeners(int requested_port, int& ipv6_fd, int& ipv4_fd, int& port) {
  constexpr int kAttempts = 16;
  for (int attempt = 0;; ++attempt) {
    port = requested_port;
    ipv6_fd = bind_listener(AF_INET6, port);
    ipv4_fd = bind_listener(AF_INET, port);
    bool taken_for_ipv4 = ipv6_fd != -1 && ipv4_fd == -1 && errno == EADDRINUSE;
    if (requested_port != 0 || !taken_for_ipv4 || attempt + 1 == kAttempts) {
      return;
    }
    ::close(ipv6_fd);
  }
}

// Wraps a bound socket in a TCP transport registered for the program; the socket is closed on failure.
int serve_listener(int fd) {
  if (fd == -1) {
    return -1;
  }
  SVCXPRT* transport = ks_svctcp_create(fd, 8192, 8192);
  if (transport == nullptr) {
    ::close(fd);
    return -1;
  }
  if (!ks_svc_register(transport, ZRRPC_PROGRAM, ZRRPC_VERSION, dispatch, 0)) {
    SVC_DESTROY(transport);
    return -1;
  }
  return fd;
}

void exit_process(int status) {
  fflush(nullptr);
  _exit(status);
}

void abort_process() {
  signal(SIGABRT, SIG_DFL);
  sigset_t abort_only;
  sigemptyset(&abort_only);
  sigaddset(&abort_only, SIGABRT);
  pthread_sigmask(SIG_UNBLOCK, &abort_only, nullptr);
  abort();
}

}  // namespace ZrRpc

void shutdown_nice() {
  using ZrRpc::server_trace;
  server_trace(0, "%s", "Executing shutdown command, svc_exit...");
  ks_svc_exit();
  server_trace(0, "%s", "svc_exit  completed");
  close_listener(g_ipv6_socket, "Closing ipv6 socket", "Closed ipv6 socket");
  close_listener(g_ipv4_socket, "Closing ipv4 socket", "Closed ipv4 socket");
  // Sockets need no library clean-up here; the steps keep their traces.
  server_trace(0, "%s", "WSACleanup....");
  server_trace(0, "%s", "Finished WSACleanup");
}

void tavrpc_interrupt(int signum) {
  ZrRpc::server_trace(0, "Executing signal handler 'tavrpc_interrupt': signum (%d)", signum);
  if (!ZrRpc::just_exit_requested()) {
    shutdown_nice();
  }
  ZrRpc::exit_process(0);
}

int start_rpc_program(int argc, char** argv) {
  using namespace ZrRpc;
  trace_arguments(argc, argv);
  ServerSettings& settings = server_settings();
  if (!read_options(argc, argv, settings)) {
    return -1;
  }
  read_upfront_validation_setting();
  install_signal_handling(settings.signal_handlers);
  // A client that goes away while its reply is written must cost only its own connection.
  signal(SIGPIPE, SIG_IGN);
  const char* locale = setlocale(LC_ALL, nullptr);
  if (locale != nullptr && strcmp(locale, "C") == 0) {
    setlocale(LC_ALL, "");
  }
  if (!setup_process()) {
    return -1;
  }
  int threaded = multithreaded_mode();
  ks_rpc_control(KS_RPC_SET_THREADED, &threaded);
  if (threaded != 0 && settings.worker_count > 0) {
    ks_rpc_control(KS_RPC_SET_WORKERS, &settings.worker_count);
  }
  use_procedure_table(procedure_table(), procedure_table_size());

  int port = settings.port & 0xFFFF;
  int ipv6_fd = -1;
  int ipv4_fd = -1;
  bind_listeners(port, ipv6_fd, ipv4_fd, port);
  g_ipv6_socket = serve_listener(ipv6_fd);
  g_ipv4_socket = serve_listener(ipv4_fd);
  if (g_ipv6_socket == -1 && g_ipv4_socket == -1) {
    server_trace(0, "%s", "Exiting with -1, creating socket(s)");
    return -1;
  }
  printf("port=%u;pid=%d;\n", static_cast<unsigned>(port), static_cast<int>(getpid()));
  fflush(stdout);
  server_trace(0, "Wrote Port (%d) number to stdout", port);

  if (settings.arm_level != 0) {
    register_arm(settings.arm_level);
  }
  init_client_locale_key();
  static ZrRpcResourceEncoder resource_encoder;
  register_resource_encoder(1, &resource_encoder);
  if (settings.test_crash > 0) {
    run_test_crash(settings.test_crash);
  }

  server_trace(0, "%s", "Just before calling svc_run");
  ks_svc_run();
  server_trace(0, "%s", "Just after calling svc_run");
  return 0;
}
