#!/usr/bin/env bash
# bench/apache_wrk.sh -- what mod_quorvane costs Apache, against Apache alone and against
# the mod_rewrite rules administrators write instead, measured with wrk on loopback.
#
#   bench/apache_wrk.sh            (ROUNDS=7 DURATION=5 CONNECTIONS=32 BASE_PORT=18200)
#   ONLY="a a' a100 b100" bench/apache_wrk.sh     only the variants named (a and a' are the baseline)
#   ONLY="a a' b s r" bench/apache_wrk.sh         signed links against Apache alone
#
# Every server is its own Apache (defaults: mpm_event, no access log) serving the same
# 5 KB .jpg; they all run at once and the rounds visit them in turn, so drift in the
# machine's load reaches every variant alike. Ratios are paired: each round's rate over
# the same round's Apache alone (the mean of its two copies, a and a'), then the median.
# a' / a, the A/A control, shows how far two equal servers differ here: the noise floor.
#
# Lists: "short" is 3 authorized prefixes, "500" is 500 (as many as the settings' 10239
# bytes hold); 4 protected suffixes. The authorized Referer matches the last prefix, so
# the filter and mod_rewrite both walk the whole list. "every key" adds authorized domains
# and turns every switch on; its request is an owner's page that sends no Referer and says
# same-origin, so the filter reads Sec-Fetch-Site too.
#
# Signed links: s has signing keys and 严格匹配=1 (a URL with a query ends in no protected
# suffix otherwise), r adds 必须签名=1; both are asked for the file through a link signed at
# the start of the run (valid for an hour), from a foreign Referer, so that each request is
# checked: the query searched, one MD5 through the system's libcrypto, the clock read.
#
# Virtual hosts: a100 is Apache alone with 100 name-based virtual hosts, b100 the module
# with the same hosts, each with a settings directory of its own (the short list and one
# prefix of the host's own, so that no two files are alike); wrk's requests name the hosts
# in turn (bench/vhosts.lua), so every request is judged with another host's settings.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${ROUNDS:-7}
duration=${DURATION:-5}
connections=${CONNECTIONS:-32}
base_port=${BASE_PORT:-18200}

script/bootstrap
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target mod_quorvane >/dev/null

httpd="$(apxs -q SBINDIR)/$(apxs -q TARGET)"
modules=$(apxs -q LIBEXECDIR)
root=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench.XXXXXX")
chmod 755 "$root"

pids=()
stop() {
  trap - INT TERM EXIT
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap stop EXIT
trap 'exit 130' INT TERM

authorized_referer="http://site500.com/gallery/page.html"
foreign_referer="http://elsewhere.example/forum/thread.html"
suffixes=(.jpg .gif .png .zip)
short_list=(http://www.ours.example/ https://www.ours.example/ http://site500.com/)
long_list=()
for i in $(seq -w 1 500); do long_list+=("http://site$i.com/"); done

mkdir -p "$root/htdocs/img"
cp host/apache/sample-site/img/photo.jpg "$root/htdocs/img/photo.jpg"
chmod -R a+rX "$root/htdocs"
url_path=/img/photo.jpg

# A link to the file signed now: "{path}-{time}-{rand}-{uid}-{key}" hashed with MD5.
signing_key=bench-signing-key-0123456789
backup_key=bench-backup-key-9876543210
signed_at=$(date +%s)
signed_parts="$signed_at-477b3bbc253f467b8def6711128c7bec-0"
signed_hash=$(printf '%s' "$url_path-$signed_parts-$signing_key" | md5sum | cut -d' ' -f1)
signed_url="$url_path?auth_key=$signed_parts-$signed_hash"

join() { local IFS='|'; echo "$*"; }

# Quorvane.ini (code page 936 section and keys, as bytes) for a list of prefixes.
write_settings() {
  local file=$1; shift
  {
    printf '[\xC9\xE8\xD6\xC3]\r\n'
    printf '\xCA\xDA\xC8\xA8\xC0\xB4\xC2\xB7=%s\r\n' "$(join "$@")"
    printf '\xCE\xC4\xBC\xFE\xC0\xE0\xD0\xCD=%s\r\n' "$(join "${suffixes[@]}")"
    printf '\xD6\xD8\xB6\xA8\xCF\xF2\xB5\xBD=\r\n'
  } >"$file"
}

# The short list with every other key: two authorized domains and all four switches.
write_settings_every_key() {
  local file=$1
  write_settings "$file" "${short_list[@]}"
  {
    printf '\xCA\xDA\xC8\xA8\xD3\xF2\xC3\xFB=ours.example|partner.example\r\n'  # 授权域名
    printf '\xD1\xCF\xB8\xF1\xC6\xA5\xC5\xE4=1\r\n'                          # 严格匹配
    printf '\xD4\xCA\xD0\xED\xBF\xD5\xC0\xB4\xC2\xB7=1\r\n'                  # 允许空来路
    printf '\xBD\xF6\xBC\xC7\xC2\xBC=1\r\n'                                  # 仅记录
    printf '\xE4\xAF\xC0\xC0\xC6\xF7\xC0\xB4\xD4\xB4=1\r\n'                  # 浏览器来源
  } >>"$file"
}

# The short list with signing keys, a lifetime of an hour and strict matching; with "required"
# also 必须签名=1.
write_settings_signed() {
  local file=$1 required=${2:-}
  write_settings "$file" "${short_list[@]}"
  {
    printf '\xC7\xA9\xC3\xFB\xC3\xDC\xD4\xBF=%s|%s\r\n' "$signing_key" "$backup_key"  # 签名密钥
    printf '\xC7\xA9\xC3\xFB\xD3\xD0\xD0\xA7\xC6\xDA=3600\r\n'                 # 签名有效期
    printf '\xD1\xCF\xB8\xF1\xC6\xA5\xC5\xE4=1\r\n'                              # 严格匹配
    if [[ $required == required ]]; then printf '\xB1\xD8\xD0\xEB\xC7\xA9\xC3\xFB=1\r\n'; fi  # 必须签名
  } >>"$file"
}

# The same policy as mod_rewrite rules: refuse a protected suffix unless the Referer
# begins with one of the prefixes.
rewrite_rules() {
  local prefix suffix_pattern
  suffix_pattern=$(join "${suffixes[@]#.}")
  echo "RewriteEngine On"
  for prefix in "$@"; do
    echo "RewriteCond %{HTTP_REFERER} !^${prefix//./\\.} [NC]"
  done
  echo "RewriteRule \\.(${suffix_pattern})\$ - [F,NC]"
}

names=()
ports=()
# One Apache: its name, and lines for its configuration.
start_server() {
  local name=$1 extra=$2 port=$((base_port + ${#names[@]})) dir=$root/$1
  mkdir -p "$dir/logs" "$dir/run"
  {
    echo "ServerRoot \"$dir\""
    echo "Listen 127.0.0.1:$port"
    echo "ServerName 127.0.0.1"
    echo "PidFile \"$dir/run/httpd.pid\""
    echo "DefaultRuntimeDir \"$dir/run\""
    echo "Mutex default:$dir/run"
    echo "ErrorLog \"$dir/logs/error.log\""
    if ((EUID == 0)); then echo "User nobody"; echo "Group nogroup"; fi
    for module in mpm_event authz_core mime rewrite; do
      echo "LoadModule ${module}_module $modules/mod_$module.so"
    done
    echo "TypesConfig /etc/mime.types"
    echo "DocumentRoot \"$root/htdocs\""
    echo "<Directory \"$root/htdocs\">"
    echo "  Require all granted"
    echo "</Directory>"
    echo "$extra"
  } >"$dir/httpd.conf"
  "$httpd" -d "$dir" -f "$dir/httpd.conf" -DFOREGROUND >"$dir/logs/output.log" 2>&1 &
  pids+=($!)
  names+=("$name")
  ports+=("$port")
}

# 100 name-based virtual hosts on the server's port, with lines $2 for host N ("@N@").
virtual_hosts() {
  local port=$1 lines=$2 n
  for n in $(seq -w 1 100); do
    echo "<VirtualHost 127.0.0.1:$port>"
    echo "  ServerName site$n.example"
    echo "  ${lines//@N@/$n}"
    echo "</VirtualHost>"
  done
}

# The module with Quorvane.ini beside it, written by `writer` (write_settings with a list of
# prefixes, or write_settings_every_key) before the server reads it.
with_module() {
  local name=$1 writer=$2; shift 2
  mkdir -p "$root/$name"
  cp build/linux/host/apache/mod_quorvane.so "$root/$name/"
  "$writer" "$root/$name/Quorvane.ini" "$@"
  # QuorvaneRefusal bare: variant c's figures in docs/performance.md count refusals that
  # close their connections, one request each.
  start_server "$name" "LoadModule quorvane_module \"$root/$name/mod_quorvane.so\"
QuorvaneRefusal bare"
}

start_server apache ""
start_server apache-copy ""
with_module quorvane-short write_settings "${short_list[@]}"
with_module quorvane-500 write_settings "${long_list[@]}"
with_module quorvane-every-key write_settings_every_key
with_module quorvane-signed write_settings_signed
with_module quorvane-required write_settings_signed required
start_server rewrite-short "$(rewrite_rules "${short_list[@]}")"
start_server rewrite-500 "$(rewrite_rules "${long_list[@]}")"
start_server apache-100 "$(virtual_hosts $((base_port + ${#names[@]})) "")"
mkdir -p "$root/quorvane-100"
cp build/linux/host/apache/mod_quorvane.so "$root/quorvane-100/"
write_settings "$root/quorvane-100/Quorvane.ini" "${short_list[@]}"
for n in $(seq -w 1 100); do
  mkdir -p "$root/quorvane-100/site$n"
  write_settings "$root/quorvane-100/site$n/Quorvane.ini" "http://own$n.example/" "${short_list[@]}"
done
start_server quorvane-100 "LoadModule quorvane_module \"$root/quorvane-100/mod_quorvane.so\"
$(virtual_hosts $((base_port + ${#names[@]})) "QuorvaneSettingsDirectory \"$root/quorvane-100/site@N@\"")"

for i in "${!names[@]}"; do
  for tries in $(seq 1 100); do
    curl -s -o /dev/null --max-time 2 "http://127.0.0.1:${ports[$i]}/" && continue 2
    kill -0 "${pids[$i]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "bench: ${names[$i]} did not start:" >&2
  cat "$root/${names[$i]}/logs/output.log" "$root/${names[$i]}/logs/error.log" >&2 2>/dev/null || true
  exit 1
done

# Each variant: label, server, Referer, whether a 200 with the file is expected, an optional
# second header, and the request target when it is not the file's path.
variants=(
  "a      Apache alone|apache|$authorized_referer|200"
  "a'     A/A: a second Apache alone|apache-copy|$authorized_referer|200"
  "b      module, short list, authorized|quorvane-short|$authorized_referer|200"
  "b500   module, 500 prefixes, authorized|quorvane-500|$authorized_referer|200"
  "c      module, short list, refusing|quorvane-short|$foreign_referer|page"
  "e      module, every key on, owner's page without Referer|quorvane-every-key||200|Sec-Fetch-Site: same-origin"
  "s      module, signing keys, signed link from a foreign Referer|quorvane-signed|$foreign_referer|200||$signed_url"
  "r      module, 必须签名=1, signed link from a foreign Referer|quorvane-required|$foreign_referer|200||$signed_url"
  "d      mod_rewrite, short list, authorized|rewrite-short|$authorized_referer|200"
  "d500   mod_rewrite, 500 prefixes, authorized|rewrite-500|$authorized_referer|200"
  "a100   Apache alone, 100 virtual hosts|apache-100|$authorized_referer|200"
  "b100   module, 100 virtual hosts and files, authorized|quorvane-100|$authorized_referer|200"
)

if [[ -n ${ONLY:-} ]]; then
  chosen=()
  for variant in "${variants[@]}"; do
    label=${variant%%|*}
    [[ " $ONLY " == *" ${label%% *} "* ]] && chosen+=("$variant")
  done
  variants=("${chosen[@]}")
fi

port_of() {
  local i
  for i in "${!names[@]}"; do [[ ${names[$i]} == "$1" ]] && { echo "${ports[$i]}"; return; }; done
}

# Before measuring, check that each variant answers as its label says.
for variant in "${variants[@]}"; do
  IFS='|' read -r label server referer expect header target <<<"$variant"
  got=$(curl -s --http0.9 -o /dev/null -w '%{http_code}' -e "$referer" -H "${header:-X-Bench: 1}" \
    "http://127.0.0.1:$(port_of "$server")${target:-$url_path}")
  want=$([[ $expect == page ]] && echo 000 || echo "$expect")
  [[ $got == "$want" ]] || { echo "bench: ${label%% *} answered $got, not $want" >&2; exit 1; }
done
# The signatures are what let s and r serve: unsigned, s and r refuse the foreign Referer, and
# r refuses the authorized one too.
for check in "quorvane-signed|$foreign_referer|000" "quorvane-required|$foreign_referer|000" \
  "quorvane-required|$authorized_referer|000" "quorvane-signed|$authorized_referer|200"; do
  IFS='|' read -r server referer want <<<"$check"
  got=$(curl -s --http0.9 -o /dev/null -w '%{http_code}' -e "$referer" "http://127.0.0.1:$(port_of "$server")$url_path")
  [[ $got == "$want" ]] || { echo "bench: $server answered $got unsigned to $referer, not $want" >&2; exit 1; }
done
# Each of b100's hosts judges with its own file: its own prefix passes there and nowhere else.
b100_port=$(port_of quorvane-100)
for n in 007 100; do
  for host in 007 100; do
    got=$(curl -s -o /dev/null -w '%{http_code}' -H "Host: site$host.example" \
      -e "http://own$n.example/" "http://127.0.0.1:$b100_port$url_path")
    want=$([[ $n == "$host" ]] && echo 200 || echo 403)
    [[ $got == "$want" ]] || { echo "bench: b100 site$host answered $got to own$n, not $want" >&2; exit 1; }
  done
done

# Requests per second of one wrk run. A refusal has no status line, so wrk counts it as a
# read error and reconnects: for the refusing variant the rate is those errors per second.
measure() {
  local port=$1 referer=$2 expect=$3 header=${4:-X-Bench: 1} target=${5:-$url_path} out
  out=$(wrk -t1 -c"$connections" -d"${duration}s" $(spread "$port") -H "Referer: $referer" -H "$header" \
    "http://127.0.0.1:$port$target")
  if [[ $expect == page ]]; then
    local errors seconds
    errors=$(sed -n 's/.*Socket errors:.*read \([0-9]*\),.*/\1/p' <<<"$out")
    seconds=$(sed -n 's/.* requests in \([0-9.]*\)s,.*/\1/p' <<<"$out")
    awk -v e="${errors:-0}" -v s="$seconds" 'BEGIN { printf "%.0f\n", e / s }'
  else
    sed -n 's/^Requests\/sec: *\([0-9.]*\)/\1/p' <<<"$out"
  fi
}

# wrk's option that spreads the requests over the virtual hosts, for the servers that have them.
spread() {
  [[ $1 == "$(port_of apache-100)" || $1 == "$(port_of quorvane-100)" ]] && echo "-s bench/vhosts.lua" || true
}

results=$root/results
: >"$results"
# Warm-up, not recorded.
for variant in "${variants[@]}"; do
  IFS='|' read -r label server referer expect header target <<<"$variant"
  port=$(port_of "$server")
  wrk -t1 -c"$connections" -d1s $(spread "$port") -H "Referer: $referer" -H "${header:-X-Bench: 1}" \
    "http://127.0.0.1:$port${target:-$url_path}" >/dev/null
done
for round in $(seq 1 "$rounds"); do
  # Each round starts one variant later, and every other round goes backwards: a variant
  # runs as often after its neighbour as before it, so what one run leaves behind (sockets
  # in TIME_WAIT, a warm or cold cache) weighs on each of a pair alike.
  for step in "${!variants[@]}"; do
    index=$(((step + round) % ${#variants[@]}))
    ((round % 2)) || index=$((${#variants[@]} - 1 - index))
    variant=${variants[$index]}
    IFS='|' read -r label server referer expect header target <<<"$variant"
    rate=$(measure "$(port_of "$server")" "$referer" "$expect" "$header" "$target")
    echo "$round ${label%% *} $rate" >>"$results"
    echo "round $round/$rounds  ${label%% *}  $rate/s" >&2
  done
done

# Medians of the rates, and of ratios paired within each round.
summary() {
  awk -v mode="$1" -v key="$2" -v other="$3" -v description="${4:-}" '
    function median(v, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    $2 == key { rate[$1] = $3 }
    $2 == other { base[$1] = $3 }
    $2 == "a" { alone[$1] += $3 / 2 }
    $2 == "a\x27" { alone[$1] += $3 / 2 }
    END {
      n = 0
      for (r in rate) {
        if (other == "alone") { if (!(r in alone)) continue; d = alone[r] } else { if (!(r in base)) continue; d = base[r] }
        n++; rates[n] = rate[r]; ratios[n] = rate[r] / d
      }
      if (n == 0) exit
      m = median(rates, n); q = median(ratios, n)
      if (mode == "rate") printf "| %s (%s) | %.0f | %.3f (%.3f-%.3f) |\n", key, description, m, q, ratios[1], ratios[n]
      else printf "| %s / %s | %.3f (%.3f-%.3f) |\n", key, other, q, ratios[1], ratios[n]
    }' "$results"
}

echo
echo "wrk -t1 -c$connections -d${duration}s, $rounds interleaved rounds, $(nproc) cores, load average" \
     "$(cut -d' ' -f1-3 /proc/loadavg), $(wrk --version 2>&1 | head -n1 | cut -d' ' -f1-2)," \
     "$("$httpd" -v | sed -n 's/Server version: //p')"
echo
echo "| variant | median requests/s | median ratio to Apache alone, (a + a') / 2 (min-max) |"
echo "|---|---:|---:|"
for variant in "${variants[@]}"; do
  IFS='|' read -r label _ _ _ <<<"$variant"
  summary rate "${label%% *}" alone "$(sed 's/^[^ ]* *//' <<<"$label")"
done
echo
echo "| paired comparison | median ratio (min-max) |"
echo "|---|---:|"
summary ratio "a'" a
summary ratio b d
summary ratio b500 d500
summary ratio b500 b
summary ratio b100 a100
summary ratio b100 b
summary ratio e b
summary ratio s b
summary ratio r b
