-- Never returns: the instruction limit must stop it.
while true do end
