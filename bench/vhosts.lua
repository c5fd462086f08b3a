-- bench/vhosts.lua -- wrk script: each request names the next of the 100 virtual hosts
-- site001.example .. site100.example that bench/apache_wrk.sh configures.
local hosts = {}
for n = 1, 100 do hosts[n] = string.format("site%03d.example", n) end
local next = 0

request = function()
  next = next % 100 + 1
  wrk.headers["Host"] = hosts[next]
  return wrk.format()
end
