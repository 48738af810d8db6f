// A real FTP server for the tests: proftpd from the distribution, started on 127.0.0.1 with a
// configuration of its own in a temporary directory (a local user created for the run, chrooted
// to its home, uploads into its "small" directory limited to 1000 bytes, and read-only
// anonymous access to a second directory), stopped by its PID.
#pragma once

#include <sys/types.h>

#include <string>

class ProftpdServer {
 public:
  ProftpdServer() = default;
  ProftpdServer(const ProftpdServer &) = delete;
  ProftpdServer &operator=(const ProftpdServer &) = delete;
  ~ProftpdServer();

  // Why the server cannot run here (not root, not installed), or empty.
  static std::string missing_prerequisite();
  // Creates user and directories, starts the server and waits until it accepts; false with
  // the reason in why(). A root alias is a user with uid 0, for callers that make files in the
  // home as root and change them through FTP afterwards.
  bool start(bool root_alias = false);
  // Stops the server and every session process (its process group), bounded.
  void stop();
  // Sends sig to the server and every session process (SIGSTOP / SIGCONT for a hung server).
  void signal_all(int sig) const;

  std::string user_url(const std::string &path = "/") const;  // ftp://user:password@...
  std::string url_with_password(const std::string &password) const;
  std::string anonymous_url() const;
  const std::string &home() const { return home_; }  // the user's root
  const std::string &anon() const { return anon_; }  // the anonymous root
  int port() const { return port_; }
  const std::string &why() const { return why_; }
  std::string log() const;

 private:
  bool write_config() const;

  std::string dir_, home_, anon_, conf_, log_;
  std::string user_;
  std::string password_ = "Zm-secret-7";
  int port_ = 0;
  pid_t pid_ = -1;
  bool user_made_ = false;
  bool root_alias_ = false;
  std::string why_;
};
