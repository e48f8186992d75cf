package p

func F() {
outer:
	for {
		break outer
	}
	goto end
end:
}

func G() {}
