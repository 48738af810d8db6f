#!/usr/bin/env bash
# Runs the end-to-end suite (or the part a gtest filter names) over mounts that log in with a
# password: zmp:// with the simple login (frame version 1), zmp:// with the key login through a
# SOCKS5 proxy that wants a password, zmps://, and ftp:// with a password user. zmue logs at its
# most detailed level to a file, every other start to a pcap capture of the binary records, and
# sends records to a UDP collector; afterwards no password, login key or proxy password (nor their
# Base64, hex or SHA-1 forms) may appear in anything zmue wrote. Servers run on 127.0.0.1 only
# and are stopped here by PID. Needs root, /dev/fuse, socat, microsocks, proftpd, openssl.
# Usage: secrets_run.sh ZMUE PEER E2E_SUITE FTP_RUNNER [GTEST_FILTER]
set -u
zmue=$1 peer=$2 suite=$3 ftp_runner=$4 filter=${5:-*}

for tool in socat microsocks openssl sha1sum base64 od; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
[ "$(id -u)" -eq 0 ] && [ -w /dev/fuse ] || { echo "skipped: needs root and /dev/fuse"; exit 77; }

work=$(mktemp -d /tmp/zmue-secrets.XXXXXX) || exit 1
out=$work/out  # everything zmue writes, and nothing else
mkdir "$out" "$work/share"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

user=zm_secret_user
pw_simple='Zq7-SimpleLogin-Tern4'
pw_key='Zq7-KeyLogin-Kite9'
pw_tls='Zq7-TlsLogin-Heron2'
pw_proxy='Zq7-ProxyPass-Moth3'
pw_ftp='Zm-secret-7'  # the FTP test server's user (tests/libvfs_ftp/proftpd_server.h)
secrets=("$pw_simple" "$pw_key" "$pw_tls" "$pw_proxy" "$pw_ftp")

# A free UDP port of 127.0.0.1, bound by the collector: listed in /proc/net/udp once it listens.
start_collector() {
  local port hex i tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 30000))
    hex=$(printf '0100007F:%04X' "$port")
    socat -u "UDP4-RECV:$port,bind=127.0.0.1" "OPEN:$out/records.udp,creat,append" 2>/dev/null &
    local pid=$!
    for i in $(seq 50); do
      grep -q " $hex " /proc/net/udp && { pids+=("$pid"); collector_port=$port; return 0; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  done
  return 1
}

# The same for a TCP server started by the caller's command with the port as its last word.
start_tcp() {
  local port hex i tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 30000))
    hex=$(printf '0100007F:%04X' "$port")
    "$@" "$port" >/dev/null 2>&1 &
    local pid=$!
    for i in $(seq 50); do
      grep -q " $hex 00000000:0000 0A " /proc/net/tcp && { pids+=("$pid"); tcp_port=$port; return 0; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  done
  return 1
}

start_collector || { echo "no UDP collector could start"; exit 1; }
printf '[log]\nbsvlog=udp://127.0.0.1:%s\n' "$collector_port" >"$work/zmue.ini"

# zmue as the suite starts it, with the detailed log added in front (a test's own -l or -o
# still wins). Its standard output and error (files of the test, removed after it) get a second
# name here, so they are kept whole without a copying process the test would have to wait for.
# exec keeps the PID the suite signals.
cat >"$work/zmue-logged" <<WRAP
#!/usr/bin/env bash
n=\$(( \$(cat "$out/starts" 2>/dev/null || echo 0) + 1 ))
echo "\$n" >"$out/starts"
log=$out/zmue-\$n.log
[ \$((n % 2)) -eq 0 ] && log=$out/zmue-\$n.pcap
for fd in 1 2; do
  target=\$(readlink "/proc/\$\$/fd/\$fd")
  [ -f "\$target" ] && ln -f "\$target" "$out/zmue-\$n.console\$fd" 2>/dev/null
done
exec "$zmue" -c "$work/zmue.ini" -l verb -o "\$log" "\$@"
WRAP
chmod +x "$work/zmue-logged"
export ZM_E2E_ZMUE=$work/zmue-logged

status=0
run_suite() {  # name, then the command that runs the suite
  local name=$1
  shift
  echo "== $name"
  timeout 1500 "$@" --gtest_filter="$filter" >"$work/$name.suite" 2>&1
  local rc=$?
  if [ $rc -eq 77 ]; then
    echo "$name skipped: $(tail -n 1 "$work/$name.suite")"
  elif [ $rc -ne 0 ]; then
    echo "suite failed on $name:"
    tail -n 40 "$work/$name.suite"
    status=1
  fi
}

# One peer per login; its request log shows the digests and keys zmue actually sent.
run_peer() {  # name, scheme, password, URL query, peer options...
  local name=$1 scheme=$2 pw=$3 query=$4
  shift 4
  rm -rf "$work/share" && mkdir "$work/share"
  "$peer" -P "$work/$name.port" -l "$work/$name.requests" -u "$user:$pw" "$@" "$work/share" \
    >/dev/null 2>"$work/$name.peer-err" &
  local pid=$! i
  pids+=("$pid")
  for i in $(seq 100); do [ -s "$work/$name.port" ] && break; sleep 0.1; done
  if [ ! -s "$work/$name.port" ]; then
    echo "peer for $name did not start:"; cat "$work/$name.peer-err"; status=1; return
  fi
  ZM_E2E_URL="$scheme://$user:$pw@127.0.0.1:$(cat "$work/$name.port")/$query" \
    ZM_E2E_BACKING="$work/share" run_suite "$name" "$suite"
  kill "$pid"; wait "$pid" 2>/dev/null
}

run_peer simple zmp "$pw_simple" "" -f 1

start_tcp microsocks -i 127.0.0.1 -u proxy_user -P "$pw_proxy" -p ||
  { echo "microsocks did not start"; exit 1; }
proxy_url=$(printf 'socks5://proxy_user:%s@127.0.0.1:%s' "$pw_proxy" "$tcp_port" |
  base64 -w0 | tr '+/' '-_' | tr -d =)
secrets+=("$proxy_url")
run_peer key zmp "$pw_key" "?proxy_url=$proxy_url" -f 2

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null || exit 1
run_peer tls zmps "$pw_tls" "" --tls-cert "$work/cert.pem" --tls-key "$work/key.pem"

run_suite ftp "$ftp_runner" "$suite"

# What the peers received: the simple login's digest and the key login's keys.
harvested=$(grep -aho -e 'passwd="[^"]*"' -e 'lkey="[^"]*"' "$work"/*.requests 2>/dev/null |
  sed 's/^[a-z]*="\(.*\)"$/\1/' | grep -v '^$' | sort -u)
grep -q 'passwd="{SHA}' "$work/simple.requests" || { echo "no simple login reached the peer"; status=1; }
grep -q 'lkey="[0-9a-f]\{40\}"' "$work/key.requests" || { echo "no key login reached the peer"; status=1; }
grep -q 'lkey="[0-9a-f]\{40\}"' "$work/tls.requests" || { echo "no TLS key login reached the peer"; status=1; }

# Every form a secret could take on its way out.
forms=()
for s in "${secrets[@]}"; do
  forms+=("$s")
  forms+=("$(printf %s "$s" | base64 -w0 | tr -d =)")
  hex=$(printf %s "$s" | od -An -tx1 | tr -d ' \n')
  forms+=("$hex" "$(printf %s "$hex" | tr a-f A-F)")
  forms+=("$(printf %s "$s" | sha1sum | cut -d' ' -f1)")
  forms+=("$(printf %s "$s" | openssl dgst -sha1 -binary | base64 -w0)")
  forms+=("$(printf %s "$s" | sha256sum | cut -d' ' -f1)")
done
while IFS= read -r h; do [ -n "$h" ] && forms+=("$h" "${h#\{SHA\}}"); done <<<"$harvested"

starts=$(cat "$out/starts" 2>/dev/null || echo 0)
logs=$(ls "$out"/*.log 2>/dev/null | wc -l) pcaps=$(ls "$out"/*.pcap 2>/dev/null | wc -l)
consoles=$(ls "$out"/*.console* 2>/dev/null | wc -l)
records=$(stat -c %s "$out/records.udp" 2>/dev/null || echo 0)
echo "zmue starts=$starts text logs=$logs pcap captures=$pcaps consoles=$consoles udp record bytes=$records" \
  "secret forms=${#forms[@]}"
# Only lines marked for the collector travel over UDP (none may be logged in a run): its bytes
# are searched like the rest but not required.
[ "$starts" -gt 0 ] && [ "$pcaps" -gt 0 ] ||
  { echo "zmue did not log as asked"; status=1; }
grep -aq 'VERB' "$out"/*.log || { echo "no verbose line in the text logs"; status=1; }

leaks=0
for f in "${forms[@]}"; do
  if hits=$(grep -aF -l -- "$f" "$out"/*); then
    leaks=1
    echo "LEAK of [$f] in:"
    for h in $(echo "$hits" | head -n 3); do echo "  $h: $(grep -aF -m1 -- "$f" "$h" | tr -c '[:print:]\n' . | cut -c1-300)"; done
  fi
done
[ $leaks -eq 0 ] && echo "no secret in $(du -sh "$out" | cut -f1) of zmue output"
[ $leaks -eq 0 ] || status=1
exit $status
