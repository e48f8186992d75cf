package p

/*line x.go:50:3*/func Inline() {}

func After() {}
