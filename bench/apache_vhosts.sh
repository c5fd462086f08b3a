#!/usr/bin/env bash
# bench/apache_vhosts.sh -- what registering the filter for many virtual hosts costs Apache:
# the time to start and to restart gracefully, and the resident memory of a child.
#
#   bench/apache_vhosts.sh        (HOSTS=1000 RUNS=7 BASE_PORT=18400)
#
# Four Apaches (mpm_event, one child, no access log), each with HOSTS name-based virtual
# hosts on one port: "alone" without the module, "distinct" with the module and a settings
# directory for each host (the short list of bench/apache_wrk.sh and a prefix of the
# host's own, so no two files are alike, no redirect target), "redirecting" the same with
# a redirect target in every file, "shared" with the module and every host naming
# one directory. Each run starts them in turn: the time from exec to the first answer,
# then a graceful restart (SIGUSR1 until the new generation answers), then the child's and
# the parent's VmRSS after a request to every host. Wall-clock times follow the machine's
# load; the parent's CPU time (/proc/PID/schedstat: Apache reads its configuration, loads
# its modules and registers the filter in that one thread) much less. Medians over the runs.
set -euo pipefail
cd "$(dirname "$0")/.."

hosts=${HOSTS:-1000}
runs=${RUNS:-7}
base_port=${BASE_PORT:-18400}

script/bootstrap
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target mod_quorvane >/dev/null

httpd="$(apxs -q SBINDIR)/$(apxs -q TARGET)"
modules=$(apxs -q LIBEXECDIR)
root=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-vhosts.XXXXXX")
chmod 755 "$root"

pid=
stop() {
  trap - INT TERM EXIT
  if [[ -n $pid ]]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap stop EXIT
trap 'exit 130' INT TERM

mkdir -p "$root/htdocs/img"
cp host/apache/sample-site/img/photo.jpg "$root/htdocs/img/photo.jpg"
chmod -R a+rX "$root/htdocs"
cp build/linux/host/apache/mod_quorvane.so "$root/"

# Quorvane.ini (code page 936 section and keys, as bytes) with a redirect target and the
# given prefixes.
write_settings() {
  local file=$1 redirect=$2; shift 2
  local IFS='|'
  {
    printf '[\xC9\xE8\xD6\xC3]\r\n'
    printf '\xCA\xDA\xC8\xA8\xC0\xB4\xC2\xB7=%s\r\n' "$*"
    printf '\xCE\xC4\xBC\xFE\xC0\xE0\xD0\xCD=.jpg|.gif|.png|.zip\r\n'
    printf '\xD6\xD8\xB6\xA8\xCF\xF2\xB5\xBD=%s\r\n' "$redirect"
  } >"$file"
}
short_list=(http://www.ours.example/ https://www.ours.example/ http://site500.com/)
mkdir -p "$root/shared"
write_settings "$root/shared/Quorvane.ini" "" "${short_list[@]}"
for n in $(seq 1 "$hosts"); do
  mkdir -p "$root/distinct/$n" "$root/redirecting/$n"
  write_settings "$root/distinct/$n/Quorvane.ini" "" "http://own$n.example/" "${short_list[@]}"
  write_settings "$root/redirecting/$n/Quorvane.ini" /nolink.svg "http://own$n.example/" "${short_list[@]}"
done

# httpd.conf of one variant: $1 its name, $2 its port, $3 the module's lines, $4 a host's
# line with @N@ for its number.
configure() {
  local name=$1 port=$2 module=$3 host_line=$4 dir=$root/$1 n
  mkdir -p "$dir/logs" "$dir/run"
  {
    echo "ServerRoot \"$dir\""
    echo "Listen 127.0.0.1:$port"
    echo "ServerName 127.0.0.1"
    echo "PidFile \"$dir/run/httpd.pid\""
    echo "DefaultRuntimeDir \"$dir/run\""
    echo "Mutex default:$dir/run"
    echo "ErrorLog \"$dir/logs/error.log\""
    echo "StartServers 1"
    echo "MinSpareThreads 1"
    if ((EUID == 0)); then echo "User nobody"; echo "Group nogroup"; fi
    for m in mpm_event authz_core; do echo "LoadModule ${m}_module $modules/mod_$m.so"; done
    echo "$module"
    echo "DocumentRoot \"$root/htdocs\""
    echo "<Directory \"$root/htdocs\">"
    echo "  Require all granted"
    echo "</Directory>"
    for n in $(seq 1 "$hosts"); do
      echo "<VirtualHost 127.0.0.1:$port>"
      echo "  ServerName site$n.example"
      echo "  ${host_line//@N@/$n}"
      echo "</VirtualHost>"
    done
  } >"$dir/httpd.conf"
}

module_line="LoadModule quorvane_module \"$root/mod_quorvane.so\""
variants=(alone distinct redirecting shared)
configure alone "$base_port" "" ""
configure distinct $((base_port + 1)) "$module_line" "QuorvaneSettingsDirectory \"$root/distinct/@N@\""
configure redirecting $((base_port + 2)) "$module_line" "QuorvaneSettingsDirectory \"$root/redirecting/@N@\""
configure shared $((base_port + 3)) "$module_line" "QuorvaneSettingsDirectory \"$root/shared\""

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f\n", (b - a) * 1000 }'; }

# Waits until the server on port $1 answers after $2 lines of "resuming normal operations".
wait_serving() {
  local port=$1 generations=$2 log=$3 tries
  for tries in $(seq 1 3000); do
    if (($(grep -c "resuming normal operations" "$log" 2>/dev/null || true) >= generations)) &&
       curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/"; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  echo "bench: Apache on port $port did not serve:" >&2
  tail -n 5 "$log" >&2
  exit 1
}

rss_of() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
cpu_ms() { awk '{ printf "%.0f\n", $1 / 1e6 }' "/proc/$1/schedstat"; }

results=$root/results
: >"$results"
for run in $(seq 1 "$runs"); do
  for i in "${!variants[@]}"; do
    name=${variants[$i]} port=$((base_port + i)) dir=$root/${variants[$i]}
    : >"$dir/logs/error.log"
    start=$(now)
    "$httpd" -d "$dir" -f "$dir/httpd.conf" -DFOREGROUND >"$dir/logs/output.log" 2>&1 &
    pid=$!
    wait_serving "$port" 1 "$dir/logs/error.log"
    started=$(elapsed "$start" "$(now)")
    start_cpu=$(cpu_ms "$pid")
    start=$(now)
    kill -USR1 "$pid"
    wait_serving "$port" 2 "$dir/logs/error.log"
    restarted=$(elapsed "$start" "$(now)")
    restart_cpu=$(($(cpu_ms "$pid") - start_cpu))
    # A request to every host, so that the child has judged with every record it holds.
    for n in $(seq 1 "$hosts"); do echo "url = \"http://127.0.0.1:$port/img/photo.jpg\""; \
      echo "header = \"Host: site$n.example\""; echo "header = \"Referer: http://site500.com/\""; \
      echo "output = /dev/null"; done >"$root/curl.cfg"
    curl -s --no-progress-meter --parallel --parallel-max 8 -K "$root/curl.cfg"
    sleep 1  # the old generation's children gone
    child=$(cat "/proc/$pid/task/$pid/children" | awk '{ print $NF }')
    echo "$run $name $started $restarted $(rss_of "$child") $(rss_of "$pid") $start_cpu $restart_cpu" >>"$results"
    echo "run $run/$runs  $name  start ${started} ms (CPU $start_cpu)  graceful ${restarted} ms (CPU $restart_cpu)" \
         " child $(rss_of "$child") kB" >&2
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
  done
done

echo
echo "$hosts virtual hosts, $runs runs, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)," \
     "$("$httpd" -v | sed -n 's/Server version: //p')"
echo
echo "| variant | start, ms | parent CPU to start, ms | graceful restart, ms | parent CPU of the restart, ms | child VmRSS, kB | parent VmRSS, kB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for name in "${variants[@]}"; do
  awk -v name="$name" '
    function median(v, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    $2 == name { n++; s[n] = $3; g[n] = $4; c[n] = $5; p[n] = $6; sc[n] = $7; gc[n] = $8 }
    END {
      printf "| %s | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f |\n", name, median(s, n), median(sc, n),
             median(g, n), median(gc, n), median(c, n), median(p, n)
    }
  ' "$results"
done
