loaded = true
